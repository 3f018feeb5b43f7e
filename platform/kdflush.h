#pragma once

#include <QString>

// Making written data durable before an installation is renamed into place.
namespace KdFlush {

// Flushes a file's data, or a folder's entries, to the disk (fsync). A
// symbolic link is not followed and counts as done. False with *error set
// when the path cannot be opened or the flush fails.
bool toDisk(const QString &path, QString *error = nullptr);

} // namespace KdFlush
