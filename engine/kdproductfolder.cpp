#include "kdproductfolder.h"

#include "kdmanifest.h"
#include "kdpath.h"
#include "kdremovedir.h"
#include "kdshortcut.h"
#include "kdtestkill.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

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
        qDebug() << "cannot take " << name << " out of service, kept: " << error;
        unmark(name);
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
            settleKept(name, mark.original, QStringList(), kept);
        return;
    }
    QStringList entries;
    QString error;
    if (m_folder.kind(below(name, KdManifest::fileName())) != KdSafeFolder::Kind::Missing
            && !KdRemoveDir::removeInstalled(m_folder, name, &entries, &error))
        qDebug() << "remove earlier install dir " << absolute(mark.original) << " incomplete: " << error;
    if (m_folder.kind(name) == KdSafeFolder::Kind::Missing) {
        qDebug() << "removed earlier install dir " << absolute(mark.original);
        return;
    }
    settleKept(name, mark.original, entries, kept);
}

// What the user added goes back: into the folder under the original name
// when that is the version that replaced it and nothing there has the
// entry's path, else the work folder (with what is left) takes the original
// name, or the first free "<original> kept files" name.
void KdProductFolder::settleKept(const QString &name, const QString &original, const QStringList &entries,
                                 QStringList *kept)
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
        return;
    }
    const QString home = freeName(original);
    if (!m_folder.rename(name, home)) {
        qDebug() << "keep " << absolute(name) << " it holds files that were not installed";
        kept->append(absolute(name));
        return;
    }
    unmark(home);
    for (const QString &entry : qAsConst(left))
        qDebug() << "keep " << absolute(below(home, entry)) << " it was not installed";
    if (left.isEmpty())
        qDebug() << "keep " << absolute(home) << " it holds files that were not installed";
    kept->append(absolute(home));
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
