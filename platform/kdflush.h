#pragma once

#include <QString>

// Making written data durable before an installation is renamed into place.
namespace KdFlush {

// Flushes what was written below `path` to the disk. Linux: every written
// file and folder entry of the file system holding `path`, in one call
// (syncfs): one flush for a whole unpacked tree instead of one per file.
// Windows: run elevated, the whole volume holding `path` (FlushFileBuffers on
// the volume, which only an administrator may open); otherwise, or when the
// volume cannot be flushed, every regular file in the tree below `path`,
// paths past 260 characters included, links and junctions skipped; NTFS
// journals the folder entries itself. False with *error set when the path
// cannot be opened or a flush fails (the first failure on Windows).
bool fileSystemToDisk(const QString &path, QString *error = nullptr);

} // namespace KdFlush
