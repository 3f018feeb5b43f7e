#pragma once

#include <QFile>
#include <QString>

// Writing straight to an open file, so that the cause of a failure is known.
namespace KdFileWrite {

// Writes all `size` bytes of `data` to the open file's descriptor (Linux) or
// handle (Windows), past QFile's own buffer: open the file Unbuffered. On
// failure *error (when given) names the file and gives the system's reason,
// and *diskFull (when given) tells whether the volume had no room left
// (Linux: ENOSPC, or EDQUOT for the user's quota; Windows: ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL).
bool writeAll(QFile &file, const char *data, qint64 size, QString *error = nullptr, bool *diskFull = nullptr);

} // namespace KdFileWrite
