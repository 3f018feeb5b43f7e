/*
 * Flushes one file or folder with fsync(); a symbolic link counts as done without being opened.
 */
#include "kdflush.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KdFlush {

bool toDisk(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        return true;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool flushed = fd >= 0 && ::fsync(fd) == 0;
    // Saved before close(), which may change errno; it is read only when the open or the flush
    // failed.
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (!flushed && error)
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    return flushed;
}

} // namespace KdFlush
