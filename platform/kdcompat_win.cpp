#include "kdcompat.h"

#include "kdself.h"

#include <QDir>

#include <windows.h>

// Raw Win32 calls rather than KdRegistry: this runs before the application
// object exists. The 32-bit view is the one the 32-bit installer gets by
// default (HKEY_CURRENT_USER\Software is shared by both views anyway).
bool markCompatibilityAssistantPersisted()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted",
                      0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &key)
        != ERROR_SUCCESS)
        return false;
    // The whole path, however long: a name cut at MAX_PATH would mark another
    // file. Empty when the system cannot tell, and an empty name would
    // address the key's default value instead.
    const QString executable = QDir::toNativeSeparators(KdSelf::executableFile());
    const DWORD one = 1;
    const bool written = !executable.isEmpty()
        && RegSetValueExW(key, reinterpret_cast<const wchar_t *>(executable.utf16()), 0, REG_DWORD,
                          reinterpret_cast<const BYTE *>(&one), sizeof one)
            == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}
