#pragma once

// Small helpers shared by the Windows implementations of the platform layer.

#include <QDir>
#include <QString>

#include <windows.h>

namespace KdWin {

// A QString as the wide-character calls take it. The pointer lives as long
// as the string: pass a temporary only within one call's full expression.
inline const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

inline QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The system's text for a Win32 error code.
inline QString errorText(DWORD code)
{
    return qt_error_string(int(code));
}

// Owns a kernel handle and closes it at the end of its scope; a null handle
// and INVALID_HANDLE_VALUE both mean none.
class Handle
{
public:
    explicit Handle(HANDLE handle = nullptr)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
    {
    }
    ~Handle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    HANDLE release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    HANDLE m_handle;
};

// Opens `path` itself for reading its attributes and identity: a folder
// too, and a link rather than what it points to. Needs no read access.
inline HANDLE openEntry(const QString &path)
{
    return CreateFileW(wide(nativePath(path)), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether this process runs with an administrator's full rights.
inline bool isElevated()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return false;
    const Handle token(rawToken);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)
        && elevation.TokenIsElevated != 0;
}

// How long a removal or a rename waits for another program that has the
// entry open without sharing it (a virus scanner, an indexer, Explorer's
// preview), which lets go within moments.
const ULONGLONG kSharingWaitMs = 3000;

inline bool isSharingViolation(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Calls attempt() until it succeeds, fails for another reason than a sharing
// violation, or kSharingWaitMs have passed; GetLastError() then tells the
// last attempt's reason.
template <typename Attempt>
bool retryWhileShared(Attempt attempt)
{
    const ULONGLONG start = GetTickCount64();
    for (DWORD pause = 10;; pause = pause < 160 ? pause * 2 : pause) {
        if (attempt())
            return true;
        const DWORD code = GetLastError();
        const bool busy = isSharingViolation(code);
        if (!busy || GetTickCount64() - start >= kSharingWaitMs) {
            SetLastError(code);
            return false;
        }
        Sleep(pause);
    }
}

// Clears the read-only attribute of an entry opened with
// FILE_WRITE_ATTRIBUTES: Windows refuses to delete or replace a read-only
// file, which an installer must still be able to remove.
inline bool clearReadOnly(HANDLE entry)
{
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &info, sizeof info))
        return false;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return true;
    info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Zero times mean "leave as they are".
    info.CreationTime.QuadPart = 0;
    info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = 0;
    info.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(entry, FileBasicInfo, &info, sizeof info) != FALSE;
}

} // namespace KdWin
