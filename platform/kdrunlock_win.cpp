#include "kdrunlock.h"

#include "kderror.h"
#include "kdsafefile.h"
#include "kdwin_p.h"

#include <QThread>

namespace {

using KdWin::Handle;
using KdWin::nativePath;
using KdWin::wide;

// The locked byte lies far beyond the pid written at the start: a reader of
// the file is never blocked by the lock.
const DWORD kLockOffsetHigh = 0x40000000;

HANDLE handleOf(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

HANDLE openLockFile(const QString &path, DWORD access)
{
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    return CreateFileW(wide(nativePath(path)), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Opened without inheritance: programs the installer starts never hold the
// file. Sharing delete lets the holder remove it while others have it open.
// A link at the path is opened itself (and then refused), not followed. A
// lock file made by another user can still be locked read-only.
HANDLE openLockFile(const QString &path)
{
    const HANDLE file = openLockFile(path, GENERIC_READ | GENERIC_WRITE);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
        return file;
    const HANDLE readOnly = openLockFile(path, GENERIC_READ);
    if (readOnly == INVALID_HANDLE_VALUE)
        SetLastError(ERROR_ACCESS_DENIED);
    return readOnly;
}

bool identityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION *info)
{
    return GetFileInformationByHandle(file, info);
}

// The file still at the path is the one `file` holds (not a new one made
// after the holder removed it).
bool sameFile(HANDLE file, const QString &path)
{
    const Handle named(KdWin::openEntry(path));
    BY_HANDLE_FILE_INFORMATION opened = {};
    BY_HANDLE_FILE_INFORMATION current = {};
    return named && identityOf(file, &opened) && identityOf(named.get(), &current)
        && opened.dwVolumeSerialNumber == current.dwVolumeSerialNumber
        && opened.nFileIndexHigh == current.nFileIndexHigh && opened.nFileIndexLow == current.nFileIndexLow;
}

bool isPlainFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    return identityOf(file, &info)
        && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool lockWithoutWaiting(HANDLE file)
{
    OVERLAPPED where = {};
    where.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where);
}

void writePid(HANDLE file)
{
    const QByteArray pid = QByteArray::number(qint64(GetCurrentProcessId())) + '\n';
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file))
        WriteFile(file, pid.constData(), DWORD(pid.size()), &written, nullptr);
}

} // namespace

bool KdRunLock::tryLock(QString *error)
{
    m_busy = false;
    if (isLocked())
        return true;
    const auto fail = [this, error](bool busy, const QString &reason) {
        m_busy = busy;
        return KdError::fail(error, QStringLiteral("cannot lock %1: %2").arg(m_path, reason));
    };
    // A holder may remove the file between our open and our lock, and a
    // file being removed cannot be opened until its holder closes it; a few
    // rounds are enough, as each one means another run has just finished.
    for (int round = 0; round < 16; ++round) {
        Handle file(openLockFile(m_path));
        if (!file) {
            const DWORD code = GetLastError();
            const DWORD attributes = GetFileAttributesW(wide(nativePath(m_path)));
            const bool beingRemoved = code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
                && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
            if (beingRemoved && round + 1 < 16) {
                QThread::msleep(10);
                continue;
            }
            return fail(false, KdWin::errorText(code));
        }
        if (!isPlainFile(file.get()))
            return fail(false, QStringLiteral("not a regular file"));
        if (!lockWithoutWaiting(file.get())) {
            const DWORD code = GetLastError();
            if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
                return fail(true, QStringLiteral("another run holds the lock"));
            return fail(false, KdWin::errorText(code));
        }
        if (sameFile(file.get(), m_path)) {
            writePid(file.get());
            m_handle = reinterpret_cast<qintptr>(file.release());
            return true;
        }
    }
    return fail(true, QStringLiteral("the lock file keeps changing"));
}

void KdRunLock::unlock()
{
    if (!isLocked())
        return;
    if (sameFile(handleOf(m_handle), m_path))
        DeleteFileW(wide(nativePath(m_path)));
    // Closing releases the lock; the removed file goes with the last handle.
    CloseHandle(handleOf(m_handle));
    m_handle = -1;
}

bool KdRunLock::processExists(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    const Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's process
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}
