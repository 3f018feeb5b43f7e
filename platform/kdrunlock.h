#pragma once

#include <QString>
#include <QtGlobal>

// An exclusive lock for one run of the installer on one product, held on a
// lock file with flock(2). The kernel releases it when the process ends, even
// when it is killed, so a lock is never left behind by a crash. The file is
// opened close-on-exec: programs the installer starts do not inherit it.
//
// unlock() removes the file while it is still held; tryLock() therefore
// checks, once it holds a lock, that the file it locked is still the one at
// the path, and starts again when it is not.
class KdRunLock
{
public:
    enum class Result { Locked, Busy, Error };

    explicit KdRunLock(const QString &path);
    ~KdRunLock();

    KdRunLock(const KdRunLock &) = delete;
    KdRunLock &operator=(const KdRunLock &) = delete;

    // Takes the lock without waiting. Busy when another process (or another
    // KdRunLock of this process) holds it; Error when the file cannot be
    // opened or created (a folder or a link at the path, no permission).
    Result tryLock(QString *error = nullptr);
    // Releases the lock and removes the lock file. Does nothing when not held.
    void unlock();

    bool isLocked() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // True while a process with this pid exists (a zombie included).
    static bool processExists(qint64 pid);

private:
    QString m_path;
    int m_fd = -1;
};
