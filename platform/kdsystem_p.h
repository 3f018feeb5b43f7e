#pragma once

#include <QString>
#include <QtGlobal>

// What each system's KdSystem implementation supplies to the code both share.
namespace KdSystem {
namespace Detail {

// The process's file-creation mask (umask) as permission bits.
quint32 creationMask();

// Bytes the calling user may write on the volume holding `folder`, an
// existing folder; -1 when the query fails.
qint64 bytesAvailableTo(const QString &folder);

// A path that names one place whatever the current folder (and, on
// Windows, the current drive) is.
bool isFullyQualified(const QString &path);

} // namespace Detail
} // namespace KdSystem
