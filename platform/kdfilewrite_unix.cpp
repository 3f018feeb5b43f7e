#include "kdfilewrite.h"

#include "kderror.h"

#include <cerrno>
#include <unistd.h>

namespace {

// At most this much per write(): one call of several MiB makes the page
// cache take 2 MiB blocks of memory, and where those are dear (a virtual
// machine that hands free memory back to its host) a 9 MiB file then took
// three times as long to write as in pieces of this size.
constexpr qint64 kMaxWrite = 1024 * 1024;

} // namespace

namespace KdFileWrite {

bool writeAll(QFile &file, const char *data, qint64 size, QString *error, bool *diskFull)
{
    const int fd = file.handle();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin(size, kMaxWrite)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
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
