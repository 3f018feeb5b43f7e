#include "kdproductfolder.h"

#include "kdmanifest.h"
#include "kdpath.h"
#include "kdremovedir.h"
#include "kdsafefile.h"
#include "kdshortcut.h"
#include "kdtestkill.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <utility>

using KdInstallPath::WorkMark;

namespace {

QString below(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

QString markOf(const QString &name)
{
    return below(name, KdInstallPath::workMarkName());
}

QString newRunId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// The path of `relative` below the product folder as the log and the
// result page show it, in the system's own separators.
QString KdProductFolder::absolute(const QString &relative) const
{
    return KdPath::toSeparators(path() + QLatin1Char('/') + relative, KdPath::nativeSeparator());
}

void KdProductFolder::close()
{
    m_folder.close();
}

bool KdProductFolder::open(const QString &path, QString *error)
{
    return m_folder.open(path, error);
}

bool KdProductFolder::mark(const QString &name, const WorkMark &mark, bool *diskFull)
{
    QString error;
    if (!m_folder.writeFile(markOf(name), mark.text(), diskFull, &error)) {
        qDebug() << "cannot mark work dir " << name << error;
        return false;
    }
    return true;
}

void KdProductFolder::unmark(const QString &name)
{
    if (m_folder.kind(markOf(name)) == KdSafeFolder::Kind::File)
        m_folder.removeFile(markOf(name));
}

bool KdProductFolder::readMark(const QString &name, WorkMark *mark) const
{
    QByteArray text;
    return m_folder.readFile(markOf(name), 4096, &text) && WorkMark::parse(text, mark);
}

bool KdProductFolder::isCompleteInstallation(const QString &name) const
{
    return m_folder.kind(name) == KdSafeFolder::Kind::Folder && KdManifest::isComplete(absolute(name));
}

bool KdProductFolder::retire(const QString &name, QStringList *kept)
{
    WorkMark removal;
    removal.kind = WorkMark::Kind::Removal;
    removal.original = name;
    removal.whole = !KdRemoveDir::hasManifest(absolute(name));
    if (!mark(name, removal))
        return false;
    KdTestKill::at("retire-marked");
    const QString work = KdInstallPath::workFolderName(QStringLiteral("removal"), newRunId());
    QString error;
    if (!m_folder.rename(name, work, &error)) {
        qDebug() << "cannot take " << name << " out of service: " << error;
        removeInPlace(name, removal, kept);
        return false;
    }
    qDebug() << "remove earlier install dir " << absolute(name) << " as " << work;
    KdTestKill::at("retire-renamed");
    finishRemoval(work, removal, kept);
    return true;
}

void KdProductFolder::finish(const QString &name, QStringList *kept)
{
    WorkMark mark;
    if (!readMark(name, &mark)) {
        qDebug() << "keep unmarked dir " << absolute(name);
        return;
    }
    switch (mark.kind) {
    case WorkMark::Kind::Staging:
    case WorkMark::Kind::Discard: {
        const bool removed = removeWorkTree(name);
        qDebug() << "remove stale install dir " << absolute(name) << removed;
        return;
    }
    case WorkMark::Kind::Replaced:
        if (m_folder.kind(mark.original) == KdSafeFolder::Kind::Missing) {
            // The complete earlier copy whose replacement never took its name.
            const bool restored = m_folder.rename(name, mark.original);
            qDebug() << "restore replaced install dir " << absolute(name) << " to "
                     << absolute(mark.original) << restored
                     << (isCompleteInstallation(mark.original) ? "complete" : "incomplete");
            if (restored)
                unmark(mark.original);
            return;
        }
        // The new copy holds the name: the earlier one goes, as any earlier version.
        mark.kind = WorkMark::Kind::Removal;
        mark.whole = !KdRemoveDir::hasManifest(absolute(name));
        if (!this->mark(name, mark))
            return;
        finishRemoval(name, mark, kept);
        return;
    case WorkMark::Kind::Removal:
        finishRemoval(name, mark, kept);
        return;
    }
}

void KdProductFolder::recoverAll(QStringList *kept)
{
    QStringList names;
    if (!m_folder.entries(QString(), &names))
        return;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        if (m_folder.kind(name) != KdSafeFolder::Kind::Folder)
            continue;
        if (KdInstallPath::isWorkFolderName(name)) {
            finish(name, kept);
        } else if (m_folder.kind(markOf(name)) == KdSafeFolder::Kind::File) {
            // A version folder whose mark a killed run had no time to take away.
            WorkMark mark;
            if (readMark(name, &mark)) {
                qDebug() << "remove left mark in " << absolute(name);
                unmark(name);
            }
        }
    }
}

void KdProductFolder::finishRemoval(const QString &name, const WorkMark &mark, QStringList *kept)
{
    if (mark.whole) {
        // A version from before manifests: nothing tells what was installed.
        const bool removed = removeWorkTree(name);
        qDebug() << "remove earlier install dir without manifest " << absolute(mark.original) << removed;
        if (!removed)
            settleKept(name, mark.original, QStringList(), QStringList(), kept);
        return;
    }
    QStringList entries;
    QStringList inUse;
    QString error;
    if (m_folder.kind(below(name, KdManifest::fileName())) != KdSafeFolder::Kind::Missing
            && !KdRemoveDir::removeInstalled(m_folder, name, &entries, &error, &inUse))
        qDebug() << "remove earlier install dir " << absolute(mark.original) << " incomplete: " << error;
    if (m_folder.kind(name) == KdSafeFolder::Kind::Missing) {
        qDebug() << "removed earlier install dir " << absolute(mark.original);
        return;
    }
    const QString home = settleKept(name, mark.original, entries, inUse, kept);
    if (!home.isEmpty())
        leaveForRestart(home, inUse);
}

// The version could not be renamed: what its manifest lists goes where it
// is, the user's files stay there. A kill meanwhile leaves a version folder
// with its mark, which the next run takes away.
void KdProductFolder::removeInPlace(const QString &name, const WorkMark &mark, QStringList *kept)
{
    if (mark.whole) {
        // Nothing tells what was installed: the folder stays as it is.
        unmark(name);
        m_notRemoved.append(absolute(name));
        return;
    }
    QStringList entries;
    QStringList inUse;
    QString error;
    if (!KdRemoveDir::removeInstalled(m_folder, name, &entries, &error, &inUse))
        qDebug() << "remove earlier install dir " << absolute(name) << " in place incomplete: " << error;
    if (m_folder.kind(name) == KdSafeFolder::Kind::Missing)
        return;
    unmark(name);
    if (m_folder.removeEmptyFolder(name)) {
        qDebug() << "removed earlier install dir " << absolute(name) << " in place";
        return;
    }
    if (!entries.isEmpty()) {
        qDebug() << "keep " << absolute(name) << " it holds files that were not installed";
        kept->append(absolute(name));
    }
    leaveForRestart(name, inUse);
}

// Installed files a program holds: the system removes them at its next
// restart where it can (Windows, with administrator rights), then the
// manifest and the folders that held only them; the rest is named.
void KdProductFolder::leaveForRestart(const QString &name, const QStringList &inUse)
{
    bool scheduled = false;
    QSet<QString> folders;
    for (const QString &file : inUse) {
        const QString path = absolute(below(name, file));
        QString why;
        if (KdSafeFile::removeAtRestart(path, &why)) {
            qDebug() << "in use, removed at the next restart: " << path;
            m_removedAtRestart.append(path);
            scheduled = true;
        } else {
            qDebug() << "in use, not removed: " << path << why;
            m_notRemoved.append(path);
        }
        for (QString folder = file.section(QLatin1Char('/'), 0, -2); !folder.isEmpty();
             folder = folder.section(QLatin1Char('/'), 0, -2))
            folders.insert(folder);
    }
    if (!scheduled)
        return;
    // Removed at restart in this order, each only when empty by then.
    QStringList deepestFirst(folders.begin(), folders.end());
    std::sort(deepestFirst.begin(), deepestFirst.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    QStringList after{below(name, KdManifest::fileName())};
    for (const QString &folder : qAsConst(deepestFirst))
        after.append(below(name, folder));
    after.append(name);
    for (const QString &relative : qAsConst(after))
        KdSafeFile::removeAtRestart(absolute(relative));
}

QStringList KdProductFolder::takeRemovedAtRestart()
{
    return std::exchange(m_removedAtRestart, QStringList());
}

QStringList KdProductFolder::takeNotRemoved()
{
    return std::exchange(m_notRemoved, QStringList());
}

// What the user added goes back: into the folder under the original name
// when that is the version that replaced it and nothing there has the
// entry's path, else the work folder (with what is left) takes the original
// name, or the first free "<original> kept files" name.
QString KdProductFolder::settleKept(const QString &name, const QString &original, const QStringList &entries,
                                   const QStringList &inUse, QStringList *kept)
{
    QStringList left;
    const bool intoOriginal = m_folder.kind(original) == KdSafeFolder::Kind::Folder;
    for (QString entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        const QString target = below(original, entry);
        if (intoOriginal && m_folder.kind(target) == KdSafeFolder::Kind::Missing && makeParents(target)
                && m_folder.rename(below(name, entry), target)) {
            qDebug() << "keep " << absolute(target) << " moved from the earlier copy";
            kept->append(absolute(target));
        } else {
            left.append(entry);
        }
    }
    removeEmptyFolders(name);
    QStringList names;
    m_folder.entries(name, &names);
    names.removeAll(KdInstallPath::workMarkName());
    if (names.isEmpty()) {
        unmark(name);
        m_folder.removeEmptyFolder(name);
        return QString();
    }
    // Installed files in use and their manifest are no files of the user's.
    QSet<QString> installed{KdManifest::fileName()};
    for (const QString &file : inUse)
        installed.insert(file.section(QLatin1Char('/'), 0, 0));
    bool holdsUsersFiles = !left.isEmpty();
    for (const QString &entry : qAsConst(names))
        holdsUsersFiles = holdsUsersFiles || !installed.contains(entry);
    const QString home = freeName(original);
    if (!m_folder.rename(name, home)) {
        qDebug() << "keep " << absolute(name) << " it holds files that were not installed or are in use";
        if (holdsUsersFiles)
            kept->append(absolute(name));
        return name;
    }
    unmark(home);
    for (const QString &entry : qAsConst(left))
        qDebug() << "keep " << absolute(below(home, entry)) << " it was not installed";
    if (holdsUsersFiles) {
        if (left.isEmpty())
            qDebug() << "keep " << absolute(home) << " it holds files that were not installed";
        kept->append(absolute(home));
    }
    return home;
}

QString KdProductFolder::freeName(const QString &wanted) const
{
    if (m_folder.kind(wanted) == KdSafeFolder::Kind::Missing)
        return wanted;
    for (int i = 1;; ++i) {
        const QString name = wanted + QStringLiteral(" kept files") + (i > 1 ? QStringLiteral(" %1").arg(i) : QString());
        if (m_folder.kind(name) == KdSafeFolder::Kind::Missing)
            return name;
    }
}

bool KdProductFolder::makeParents(const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString current;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        current = current.isEmpty() ? parts.at(i) : below(current, parts.at(i));
        const KdSafeFolder::Kind kind = m_folder.kind(current);
        if (kind == KdSafeFolder::Kind::Missing && !m_folder.makeFolder(current))
            return false;
        if (kind != KdSafeFolder::Kind::Missing && kind != KdSafeFolder::Kind::Folder)
            return false;
    }
    return true;
}

void KdProductFolder::removeEmptyFolders(const QString &relative)
{
    QStringList names;
    if (!m_folder.entries(relative, &names))
        return;
    for (const QString &name : qAsConst(names)) {
        const QString path = below(relative, name);
        if (m_folder.kind(path) != KdSafeFolder::Kind::Folder)
            continue;
        removeEmptyFolders(path);
        m_folder.removeEmptyFolder(path);
    }
}

bool KdProductFolder::removeWorkTree(const QString &name)
{
    QStringList names;
    if (!m_folder.entries(name, &names))
        return m_folder.kind(name) == KdSafeFolder::Kind::Missing;
    bool removed = true;
    for (const QString &entry : qAsConst(names)) {
        if (entry != KdInstallPath::workMarkName())
            removed = removeTree(below(name, entry)) && removed;
    }
    // The mark goes last: a kill before leaves a folder the next run still
    // knows as a work folder.
    if (!removed)
        return false;
    unmark(name);
    return m_folder.removeEmptyFolder(name);
}

bool KdProductFolder::removeTree(const QString &relative)
{
    switch (m_folder.kind(relative)) {
    case KdSafeFolder::Kind::Missing:
        return true;
    case KdSafeFolder::Kind::File:
        // A shortcut may name anything: it stays, as KdRemoveDir leaves it.
        if (KdShortcut::isShortcutOrLink(QFileInfo(absolute(relative)))) {
            qDebug() << "keep " << absolute(relative) << " it is a shortcut";
            return false;
        }
        if (!m_folder.removeFile(relative))
            return false;
        KdTestKill::at("remove-work-file");
        return true;
    case KdSafeFolder::Kind::Folder: {
        QStringList names;
        if (!m_folder.entries(relative, &names))
            return false;
        bool removed = true;
        for (const QString &name : qAsConst(names))
            removed = removeTree(below(relative, name)) && removed;
        return removed && m_folder.removeEmptyFolder(relative);
    }
    default:
        // A link or a device is left where it is, and its folder with it.
        qDebug() << "keep " << absolute(relative) << " it is no file or folder";
        return false;
    }
}
