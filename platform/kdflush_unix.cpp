/*
 * Flushes the whole file system through a read-only descriptor of a path on it.
 */
#include "kdflush.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KdFlush {

bool fileSystemToDisk(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
    // Kept now because close() may overwrite errno before the message is built.
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (!flushed && error)
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    return flushed;
}

} // namespace KdFlush
