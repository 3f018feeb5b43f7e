/*
 * Passes the buffer to WriteFile in pieces and turns each way a piece can fail into one error
 * code, handled in a single place.
 */
#include "kdfilewrite.h"

#include "kderror.h"
#include "kdwin_p.h"

#include <io.h>

namespace KdFileWrite {

bool writeAll(QFile &file, const char *data, qint64 size, QString *error, bool *diskFull)
{
    // QFile hands out a C runtime descriptor over its own Windows handle.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so a piece is at most 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5 GiB when each is written whole.
        const DWORD piece = DWORD(qMin<qint64>(size, 1 << 30));
        DWORD code = ERROR_SUCCESS;
        if (handle == INVALID_HANDLE_VALUE)
            code = ERROR_INVALID_HANDLE;
        else if (!WriteFile(handle, data, piece, &written, nullptr))
            code = GetLastError();
        else if (written == 0)
            code = ERROR_WRITE_FAULT;
        if (code != ERROR_SUCCESS) {
            if (diskFull)
                *diskFull = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
            return KdError::fail(error, QStringLiteral("cannot write to %1: %2")
                                            .arg(file.fileName(), KdWin::errorText(code)));
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace KdFileWrite
