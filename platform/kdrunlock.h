#pragma once

#include <QString>
#include <QtGlobal>

// An exclusive lock for one run of the installer on one product, held on a
// lock file (flock(2) on Linux, LockFileEx on Windows). The system releases
// it when the process ends, even when it is killed, so a lock is never left
// behind by a crash. The file is opened close-on-exec (not inheritable on
// Windows): programs the installer starts do not inherit it.
//
// unlock() removes the file while it is still held; tryLock() therefore
// checks, once it holds a lock, that the file it locked is still the one at
// the path, and starts again when it is not.
class KdRunLock
{
public:
    explicit KdRunLock(const QString &path) : m_path(path) {}
    ~KdRunLock() { unlock(); }

    KdRunLock(const KdRunLock &) = delete;
    KdRunLock &operator=(const KdRunLock &) = delete;

    // Takes the lock without waiting (true when it is held, also when it was
    // already). False with *error (when given) naming the lock file and the
    // reason otherwise; isBusy() then tells the two failures apart: busy when
    // another process (or another KdRunLock of this process) holds the lock,
    // not busy when the file cannot be opened or created (a folder or a link
    // at the path, no permission). On Windows a link is any reparse point:
    // symbolic link or junction.
    bool tryLock(QString *error = nullptr);
    // Whether the last failed tryLock() found the lock held by another holder.
    bool isBusy() const { return m_busy; }
    // Releases the lock and removes the lock file. Does nothing when not held.
    void unlock();

    bool isLocked() const { return m_handle != -1; }
    QString path() const { return m_path; }

    // True while a process with this pid exists (on Linux a zombie included;
    // on Windows a process that has ended is gone).
    static bool processExists(qint64 pid);

private:
    QString m_path;
    // The open lock file: a descriptor on Linux, a HANDLE on Windows; -1 when none.
    qintptr m_handle = -1;
    bool m_busy = false;
};
