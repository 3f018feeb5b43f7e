#pragma once

#include <QString>

namespace KdPath {
namespace Detail {

// The existing entry at `path` with every link followed; empty when there
// is none. Windows asks the file system itself (GetFinalPathNameByHandleW:
// symbolic links and junctions), since Qt 5 would also follow .lnk shortcut
// files there, which are ordinary files; the result is in Qt's form
// ("C:/Program Files (x86)/x", "//server/share/x").
QString canonicalExisting(const QString &path);

} // namespace Detail
} // namespace KdPath
