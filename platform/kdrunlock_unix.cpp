#include "kdrunlock.h"

#include "kderror.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openLockFile(const QByteArray &path)
{
    // O_NOFOLLOW: a link planted at the lock path is refused, not followed.
    const int flags = O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0644);
    // A lock file made by another user can still be locked read-only.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | flags);
    return fd;
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

bool KdRunLock::tryLock(QString *error)
{
    m_busy = false;
    if (isLocked())
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const auto fail = [this, error](bool busy, const QString &reason) {
        m_busy = busy;
        return KdError::fail(error, QStringLiteral("cannot lock %1: %2").arg(m_path, reason));
    };
    // A holder may remove the file between our open and our lock; a few
    // rounds are enough, as each one means another run has just finished.
    for (int round = 0; round < 16; ++round) {
        const int fd = openLockFile(path);
        if (fd < 0)
            return fail(false, KdError::systemText(errno));
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return fail(false, QStringLiteral("not a regular file"));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK)
                return fail(true, QStringLiteral("another run holds the lock"));
            return fail(false, KdError::systemText(code));
        }
        if (sameFile(fd, path)) {
            m_handle = fd;
            // The holder's pid, for whoever looks at a busy lock.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) == 0) {
                const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
                Q_UNUSED(written)
            }
            return true;
        }
        ::close(fd);
    }
    return fail(true, QStringLiteral("the lock file keeps changing"));
}

void KdRunLock::unlock()
{
    if (!isLocked())
        return;
    const int fd = int(m_handle);
    const QByteArray path = QFile::encodeName(m_path);
    if (sameFile(fd, path))
        ::unlink(path.constData());
    ::close(fd);
    m_handle = -1;
}

bool KdRunLock::processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
