/*
 * Hands the buffer to write() until all of it is taken, moving on by what each call accepted and
 * repeating calls a signal interrupted.
 */
#include "kdfilewrite.h"

#include "kderror.h"

#include <cerrno>
#include <unistd.h>

namespace KdFileWrite {

bool writeAll(QFile &file, const char *data, qint64 size, QString *error, bool *diskFull)
{
    const int fd = file.handle();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in for the reason.
            const int code = written < 0 ? errno : EIO;
            if (diskFull)
                *diskFull = code == ENOSPC || code == EDQUOT;
            return KdError::fail(error, QStringLiteral("cannot write to %1: %2")
                                            .arg(file.fileName(), KdError::systemText(code)));
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace KdFileWrite
