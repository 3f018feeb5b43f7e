#include "kdremovedir.h"

#include "kderror.h"
#include "kdinstallpath.h"
#include "kdtestkill.h"
#include "kdmanifest.h"
#include "kdpath.h"
#include "kdsafefile.h"
#include "kdsafefolder.h"
#include "kdshortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using KdError::fail;

namespace {

// Why `path` may not be removed at all; empty when it may.
QString refusal(const QString &path)
{
    // An empty path would name the current directory.
    if (path.isEmpty()) {
        qDebug() << "KdRemoveDir::removeDir empty path, nothing removed";
        return QStringLiteral("no folder to remove: the path is empty");
    }
    // "link/" or "link/." names the link's target to the system: the link
    // is judged by the path's clean form.
    const QFileInfo self(QDir::cleanPath(path));
    // Removing through a link would empty a tree the link merely points to.
    if (self.isSymLink() || KdShortcut::isShortcutOrLink(self)) {
        qDebug() << "KdRemoveDir::removeDir path is a link, not followed " << path;
        return QStringLiteral("not removing %1: it is a link").arg(path);
    }
    // Any root, as written or as resolved: on Windows every drive's, a
    // substituted drive's too, not only the system drive's.
    const QString resolved = KdPath::resolved(self.absoluteFilePath());
    if (QDir(self.absoluteFilePath()).isRoot() || resolved == QDir::rootPath() || QDir(resolved).isRoot()) {
        qDebug() << "KdRemoveDir::removeDir refusing the root folder " << path;
        return QStringLiteral("not removing %1: it is a root folder").arg(path);
    }
    return QString();
}

} // namespace

bool KdRemoveDir::removeDir(const QString &path, QString *error)
{
    const QString refused = refusal(path);
    if (!refused.isEmpty())
        return fail(error, refused);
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

namespace {

// What a manifest lists, in the order the removal needs it.
struct Listed
{
    QStringList files;
    QStringList folders;  // deepest first, without the trailing '/'
    QSet<QString> fileSet;
    QSet<QString> folderSet;
};

Listed listedOf(const QStringList &entries)
{
    Listed listed;
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            listed.folders.append(entry.left(entry.size() - 1));
        } else if (entry != KdManifest::fileName()) {  // the manifest goes last
            listed.files.append(entry);
        }
    }
    std::stable_sort(listed.folders.begin(), listed.folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    listed.fileSet = QSet<QString>(listed.files.begin(), listed.files.end());
    listed.folderSet = QSet<QString>(listed.folders.begin(), listed.folders.end());
    return listed;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// What stays below `relative` that the manifest does not account for: an
// unlisted entry (a folder once, as a whole), or something else in a listed
// entry's place. Listed folders are entered; listed files still there are
// failures, reported as such, not kept.
void collectKept(const KdSafeFolder &folder, const QString &relative, const Listed &listed, QStringList *kept)
{
    QStringList names;
    if (!folder.entries(relative, &names))
        return;
    std::sort(names.begin(), names.end());
    for (const QString &name : qAsConst(names)) {
        const QString path = joined(relative, name);
        if (path == KdManifest::fileName() || path == KdInstallPath::workMarkName())
            continue;
        const KdSafeFolder::Kind kind = folder.kind(path);
        if (kind == KdSafeFolder::Kind::Folder && listed.folderSet.contains(path))
            collectKept(folder, path, listed, kept);
        else if (!(kind == KdSafeFolder::Kind::File && listed.fileSet.contains(path)))
            kept->append(kind == KdSafeFolder::Kind::Folder ? path + QLatin1Char('/') : path);
    }
}

} // namespace

bool KdRemoveDir::hasManifest(const QString &versionFolder)
{
    const QString path = versionFolder + QLatin1Char('/') + KdManifest::fileName();
    return QFileInfo::exists(path) || KdSafeFile::isLink(path);
}

namespace {

// removeInstalled() on a folder already opened; *emptied tells that nothing
// (not even a work folder's mark) is left in it but the manifest, which is
// removed last.
bool removeListed(KdSafeFolder &folder, QStringList *kept, bool *emptied, QString *error,
                  const QString &spared = QString(), QStringList *notRemoved = nullptr)
{
    const QString versionFolder = folder.path();
    QString reason;
    QByteArray text;
    QStringList entries;
    if (!folder.readFile(KdManifest::fileName(), KdManifest::maxBytes(), &text, &reason)
        || !KdManifest::parse(text, &entries, &reason)) {
        qDebug() << Q_FUNC_INFO << "manifest refused, nothing removed" << versionFolder << reason;
        return fail(error, QStringLiteral("nothing removed from %1: %2 is refused: %3")
                               .arg(versionFolder, KdManifest::fileName(), reason));
    }
    const Listed listed = listedOf(entries);

    QString firstFailure;
    const auto failed = [&firstFailure](const QString &why) {
        qDebug() << "KdRemoveDir::removeInstalled" << why;
        if (firstFailure.isEmpty())
            firstFailure = why;
    };
    for (const QString &file : listed.files) {
        // A link, folder or device in a file's place is not what was
        // installed: it stays, and collectKept() names it.
        if (file != spared && folder.kind(file) == KdSafeFolder::Kind::File) {
            if (!folder.removeFile(file, &reason)) {
                failed(reason);
                if (notRemoved)
                    notRemoved->append(file);
            }
            KdTestKill::at("remove-installed-file");
        }
    }
    for (const QString &path : listed.folders) {
        bool notEmpty = false;
        if (folder.kind(path) == KdSafeFolder::Kind::Folder && !folder.removeEmptyFolder(path, &notEmpty, &reason)
            && !notEmpty)
            failed(reason);
    }
    QStringList left;
    collectKept(folder, QString(), listed, &left);
    if (!left.isEmpty())
        qDebug() << "KdRemoveDir::removeInstalled kept in" << versionFolder << left;
    if (kept)
        *kept = left;
    if (!firstFailure.isEmpty()) {
        return fail(error, QStringLiteral("not everything %1 lists could be removed, the manifest is kept: %2")
                               .arg(KdManifest::fileName(), firstFailure));
    }
    // The manifest still lists the spared file, which its caller removes.
    if (!spared.isEmpty() && folder.kind(spared) != KdSafeFolder::Kind::Missing) {
        *emptied = false;
        return true;
    }
    if (!folder.removeFile(KdManifest::fileName(), &reason))
        return fail(error, reason);
    *emptied = left.isEmpty() && folder.kind(KdInstallPath::workMarkName()) == KdSafeFolder::Kind::Missing;
    return true;
}

} // namespace

bool KdRemoveDir::removeInstalled(const QString &versionFolder, QStringList *kept, QString *error,
                                  const QString &spared)
{
    const QString refused = refusal(versionFolder);
    if (!refused.isEmpty())
        return fail(error, refused);
    // Every step below goes through this handle: what happens to the path
    // from now on does not change which tree is worked on.
    KdSafeFolder folder;
    QString reason;
    if (!folder.open(versionFolder, &reason))
        return fail(error, QStringLiteral("nothing removed from %1: %2").arg(versionFolder, reason));
    bool emptied = false;
    if (!removeListed(folder, kept, &emptied, error, spared))
        return false;
    // Only an empty folder goes, and rmdir never follows a link: no harm
    // even when the path names another folder by now.
    if (emptied && !KdSafeFile::isLink(versionFolder) && !QDir().rmdir(versionFolder)) {
        qDebug() << "KdRemoveDir::removeInstalled cannot remove the emptied folder" << versionFolder;
        return fail(error, QStringLiteral("cannot remove the emptied folder %1").arg(versionFolder));
    }
    return true;
}

bool KdRemoveDir::removeInstalled(KdSafeFolder &parent, const QString &name, QStringList *kept, QString *error,
                                  QStringList *notRemoved)
{
    KdSafeFolder folder;
    QString reason;
    if (!folder.open(parent, name, &reason))
        return fail(error, QStringLiteral("nothing removed from %1: %2").arg(name, reason));
    bool emptied = false;
    if (!removeListed(folder, kept, &emptied, error, QString(), notRemoved))
        return false;
    if (emptied && !parent.removeEmptyFolder(name, nullptr, &reason))
        return fail(error, reason);
    return true;
}
