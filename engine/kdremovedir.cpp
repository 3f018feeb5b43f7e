#include "kdremovedir.h"

#include "kderror.h"
#include "kdpath.h"
#include "kdshortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

bool KdRemoveDir::removeDir(const QString &path, QString *error)
{
    using KdError::fail;
    // An empty path would name the current directory.
    if (path.isEmpty()) {
        qDebug() << "KdRemoveDir::removeDir empty path, nothing removed";
        return fail(error, QStringLiteral("no folder to remove: the path is empty"));
    }
    // "link/" or "link/." names the link's target to the system: the link
    // is judged by the path's clean form.
    const QFileInfo self(QDir::cleanPath(path));
    // Removing through a link would empty a tree the link merely points to.
    if (self.isSymLink() || KdShortcut::isShortcutOrLink(self)) {
        qDebug() << "KdRemoveDir::removeDir path is a link, not followed " << path;
        return fail(error, QStringLiteral("not removing %1: it is a link").arg(path));
    }
    // Any root, as written or as resolved: on Windows every drive's, a
    // substituted drive's too, not only the system drive's.
    const QString resolved = KdPath::resolved(self.absoluteFilePath());
    if (QDir(self.absoluteFilePath()).isRoot() || resolved == QDir::rootPath() || QDir(resolved).isRoot()) {
        qDebug() << "KdRemoveDir::removeDir refusing the root folder " << path;
        return fail(error, QStringLiteral("not removing %1: it is a root folder").arg(path));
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
            if (!removeDir(entry.absoluteFilePath(), error)) {
                qDebug() << "remove dir fail " << entry.absoluteFilePath();
                return false;
            }
        } else if (entry.isFile()) {
            QFile file(entry.absoluteFilePath());
            if (!file.remove()) {
                qDebug() << entry.absoluteFilePath() << "removeDir remove fail: " << file.errorString();
                return fail(error, QStringLiteral("cannot remove %1: %2").arg(entry.absoluteFilePath(), file.errorString()));
            }
        }
    }

    if (!QDir().rmdir(path)) {
        qDebug() << " temp_dir rmdir fail " << path;
        // Links and shortcuts inside are kept, so the folder may not be empty.
        return fail(error, QStringLiteral("cannot remove the folder %1: it is not empty or may not be removed").arg(path));
    }
    return true;
}
