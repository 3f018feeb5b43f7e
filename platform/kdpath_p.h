#pragma once

#include <QString>

namespace KdPath {
namespace Detail {

// Windows: the existing entry at `path` as the file system names it after
// following every symbolic link and junction (GetFinalPathNameByHandleW), in
// Qt's form ("C:/Program Files (x86)/x", "//server/share/x"); empty when
// nothing can be opened there.
QString finalPath(const QString &path);

} // namespace Detail
} // namespace KdPath
