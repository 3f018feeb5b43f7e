#include "kdremovedir.h"

#include "kdpath.h"
#include "kdshortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

bool KdRemoveDir::removeDir(const QString &path)
{
    // An empty path would name the current directory.
    if (path.isEmpty()) {
        qDebug() << "KdRemoveDir::removeDir empty path, nothing removed";
        return false;
    }
    // "link/" or "link/." names the link's target to the system: the link
    // is judged by the path's clean form.
    const QFileInfo self(QDir::cleanPath(path));
    // Removing through a link would empty a tree the link merely points to.
    if (self.isSymLink() || KdShortcut::isShortcutOrLink(self)) {
        qDebug() << "KdRemoveDir::removeDir path is a link, not followed " << path;
        return false;
    }
    // Any root, as written or as resolved: on Windows every drive's, a
    // substituted drive's too, not only the system drive's.
    const QString resolved = KdPath::resolved(self.absoluteFilePath());
    if (QDir(self.absoluteFilePath()).isRoot() || resolved == QDir::rootPath() || QDir(resolved).isRoot()) {
        qDebug() << "KdRemoveDir::removeDir refusing the root folder " << path;
        return false;
    }
    QDir dir(path);
    if (!dir.exists()) {
        qDebug() << "KdRemoveDir::removeDir dir.exists() return true " << path;
        return true;
    }

    // QDir::NoSymLinks keeps links out; without QDir::System, sockets, pipes
    // and devices stay out too.
    const QFileInfoList entries = dir.entryInfoList(
                QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (KdShortcut::isShortcutOrLink(entry))
            continue;
        if (entry.isDir()) {
            if (!removeDir(entry.absoluteFilePath())) {
                qDebug() << "remove dir fail " << entry.absoluteFilePath();
                return false;
            }
        } else if (entry.isFile()) {
            QFile file(entry.absoluteFilePath());
            if (!file.remove()) {
                qDebug() << entry.absoluteFilePath() << "removeDir remove fail: " << file.errorString();
                return false;
            }
        }
    }

    const bool removed = QDir().rmdir(path);
    if (!removed)
        qDebug() << " temp_dir rmdir fail " << path;
    return removed;
}
