#include "kdcompat.h"

#include "kderror.h"
#include "kdself.h"

#include <QDir>

#include <windows.h>

// Raw Win32 calls rather than KdRegistry: this runs before the application
// object exists. The 32-bit view is the one the 32-bit installer gets by
// default (HKEY_CURRENT_USER\Software is shared by both views anyway).
bool markCompatibilityAssistantPersisted(QString *error)
{
    const wchar_t *const keyPath =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
    const QString keyName = QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromWCharArray(keyPath);
    // The whole path, however long: a name cut at MAX_PATH would mark another
    // file. Empty when the system cannot tell, and an empty name would
    // address the key's default value instead.
    const QString executable = QDir::toNativeSeparators(KdSelf::executableFile());
    if (executable.isEmpty())
        return KdError::fail(error, QStringLiteral("the running executable's path is unknown"));
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &key);
    if (opened != ERROR_SUCCESS)
        return KdError::fail(error, QStringLiteral("cannot open %1: %2").arg(keyName, KdError::systemText(int(opened))));
    const DWORD one = 1;
    const LONG written = RegSetValueExW(key, reinterpret_cast<const wchar_t *>(executable.utf16()), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE *>(&one), sizeof one);
    RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return KdError::fail(error, QStringLiteral("cannot write the value \"%1\" in %2: %3")
                                        .arg(executable, keyName, KdError::systemText(int(written))));
    return true;
}
