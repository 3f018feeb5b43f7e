/*
 * Registers the version folder under names taken from the configuration and keeps the result,
 * which registrationSaved() returns until the next registration.
 */
#include "kdextractzip.h"

#include "kdextractzip_p.h"
#include "kdlinkregedit.h"
#include "kdsetupconfig.h"

void KdExtractZip::setLinkAndRegedit()
{
    m_private->m_registrationSaved =
            KdLinkRegedit(KdRegistrationNames::fromConfig(*m_private->m_setupConfig), m_private->m_realPath).run(Q_FUNC_INFO);
}

bool KdExtractZip::registrationSaved() const
{
    return m_private->m_registrationSaved;
}
