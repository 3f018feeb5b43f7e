#pragma once

#include <QFile>
#include <QString>

// Writing straight to an open file, so that the cause of a failure is known.
namespace KdFileWrite {

enum class Result { Written, DiskFull, Failed };

// Writes all `size` bytes of `data` to the open file's descriptor (Linux) or
// handle (Windows), past QFile's own buffer: open the file Unbuffered.
// DiskFull when the volume has no room left (Linux: ENOSPC, or EDQUOT for
// the user's quota; Windows: ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL), Failed
// on any other error; *error (when given) gets the system's text for it.
Result writeAll(QFile &file, const char *data, qint64 size, QString *error = nullptr);

} // namespace KdFileWrite
