#include "kdfilewrite.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace KdFileWrite {

Result writeAll(QFile &file, const char *data, qint64 size, QString *error)
{
    const int fd = file.handle();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : EIO;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(code));
            return code == ENOSPC || code == EDQUOT ? Result::DiskFull : Result::Failed;
        }
        data += written;
        size -= written;
    }
    return Result::Written;
}

} // namespace KdFileWrite
