#include "kdcompat.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

const wchar_t kPersistedKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";

// The longest path the system can report.
const size_t kMaxPathChars = 32768;

// The running executable's full path; empty when the system does not report
// it whole. MAX_PATH is tried first, a longer path (a long-path-aware system)
// gets a bigger buffer: a cut-off path would name another file.
std::wstring executablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // A result that fills the buffer was cut off.
        if (path.size() >= kMaxPathChars)
            return std::wstring();
        path.resize(std::min(path.size() * 2, kMaxPathChars));
    }
}

} // namespace

// Raw Win32 calls rather than KdRegistry: they run before the application
// object exists and need nothing of Qt. The 32-bit view is the one the
// 32-bit installer gets by default (HKEY_CURRENT_USER\Software is shared by
// both views anyway).
bool markCompatibilityAssistantPersisted()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPersistedKey, 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &key)
        != ERROR_SUCCESS)
        return false;
    const std::wstring executable = executablePath();
    const DWORD one = 1;
    // An empty name would address the key's default value instead.
    const bool written = !executable.empty()
        && RegSetValueExW(key, executable.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one)
            == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}
