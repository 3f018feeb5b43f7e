#include "kdtestinstaller.h"

namespace KdTest {

QString installerPath()
{
    return QStringLiteral(KD_TEST_BINARY_DIR "/app/kdsetup");
}

QString payloadZipPath()
{
    return QStringLiteral(KD_TEST_BINARY_DIR "/resources/package.zip");
}

QString installerConfigPath()
{
    return QStringLiteral(KD_INSTALLER_CONFIG);
}

} // namespace KdTest
