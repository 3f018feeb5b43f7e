#pragma once

#include <QString>

// Making written data durable before an installation is renamed into place.
namespace KdFlush {

// Flushes every written file and folder entry of the file system holding
// `path` to the disk in one call (syncfs): one flush for a whole unpacked
// tree instead of one per file. False with *error set when the path cannot
// be opened or the flush fails.
bool fileSystemToDisk(const QString &path, QString *error = nullptr);

} // namespace KdFlush
