#pragma once

// Independent readers of what a Windows installation leaves behind, written
// straight against Win32 so that a test does not check the product's platform
// layer with itself: registry values in the view a 32-bit program sees, shell
// links, an executable's own resources.

#include <QList>
#include <QString>
#include <QVariant>

namespace KdTest {
namespace WindowsProbe {

// A value of `keyPath` ("HKEY_LOCAL_MACHINE\Software\..."), read with
// KEY_WOW64_32KEY; "." or "" is the default value. Strings as QString,
// REG_DWORD as uint. Invalid when the key or value is missing.
QVariant registryValue(const QString &keyPath, const QString &name);
bool registryKeyExists(const QString &keyPath);
// Deletes the key (with sub-keys) in the 32-bit view; true when it is gone.
bool deleteRegistryKey(const QString &keyPath);

// Where a shell link points: its target path and working folder (both with
// '/' separators), read through IShellLinkW. Empty on failure.
struct LinkTarget
{
    QString path;
    QString workingDirectory;
};
LinkTarget shellLinkTarget(const QString &lnkPath);

// A shell folder (SHGetFolderPathW with a CSIDL_* value), with '/'
// separators; empty when the system has none.
QString shellFolder(int csidl);

// The Program Files folder a 32-bit program is given.
QString programFiles32();

// Resources of an executable, loaded as a data file.
struct ExecutableResources
{
    bool loaded = false;
    QByteArray manifest;      // RT_MANIFEST 1
    int iconCount = 0;        // entries of the first RT_GROUP_ICON
    int iconWidth = 0;
    int iconBitCount = 0;
    bool hasVersion = false;  // an RT_VERSION resource exists
};
ExecutableResources executableResources(const QString &path);

} // namespace WindowsProbe
} // namespace KdTest
