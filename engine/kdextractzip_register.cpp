#include "kdextractzip.h"

#include "kdextractzip_p.h"
#include "kdlinkregedit.h"
#include "kdsetupconfig.h"

namespace {

KdRegistrationNames registrationNames(const KdSetupConfig &config)
{
    return {config.regeditDir(), config.desktopLink(), config.startDir(), config.startLink(),
            config.appLauncher(), config.appName(), config.DisplayName(), config.DisplayVersion(),
            config.URLInfoAbout(), config.Publisher(), config.uninstall(), config.invokeRegedit()};
}

} // namespace

void KdExtractZip::setLinkAndRegedit()
{
    m_private->m_registrationSaved =
            KdLinkRegedit(registrationNames(*m_private->m_setupConfig), m_private->m_realPath).run(Q_FUNC_INFO);
}

bool KdExtractZip::registrationSaved() const
{
    return m_private->m_registrationSaved;
}
