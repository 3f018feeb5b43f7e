/*
 * Gives the paths of the built installer, its payload archive and its configuration, fixed at
 * compile time by the build's macros.
 */
#include "kdtestinstaller.h"

namespace KdTest {

QString installerPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral(KD_TEST_BINARY_DIR "/app/kdsetup.exe");
#else
    return QStringLiteral(KD_TEST_BINARY_DIR "/app/kdsetup");
#endif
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
