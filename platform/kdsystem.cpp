// The parts of KdSystem that Qt answers alike on every system.
#include "kdsystem.h"
#include "kdsystem_p.h"

#include "kderror.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <vector>

namespace KdSystem {

namespace {

// Unix mode bits as an archive records them (the same numbers on every system).
const quint32 kTypeMask = 0170000;
const quint32 kRegularFile = 0100000;
const quint32 kSetIdAndSticky = 07000;
const quint32 kOwnerReadWrite = 0600;
const quint32 kOtherWrite = 0002;

QFile::Permissions toPermissions(quint32 mode)
{
    QFile::Permissions permissions;
    if (mode & 0400) permissions |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0200) permissions |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0100) permissions |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & 0040) permissions |= QFile::ReadGroup;
    if (mode & 0020) permissions |= QFile::WriteGroup;
    if (mode & 0010) permissions |= QFile::ExeGroup;
    if (mode & 0004) permissions |= QFile::ReadOther;
    if (mode & 0002) permissions |= QFile::WriteOther;
    if (mode & 0001) permissions |= QFile::ExeOther;
    return permissions;
}

// The mode an archive entry carries: a regular file's, or bare permission
// bits from archivers that leave the type out. Links, directories and other
// types say nothing about the file written in their place.
bool archiveModeApplies(quint32 unixMode)
{
    const quint32 type = unixMode & kTypeMask;
    return type == kRegularFile || (type == 0 && (unixMode & 07777) != 0);
}

// The path itself when it is a folder, else its nearest existing ancestor
// folder; empty when the path is not fully qualified or no ancestor exists
// (a missing drive).
QString nearestExistingFolder(const QString &path)
{
    if (!Detail::isFullyQualified(path))
        return QString();
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (;;) {
        const QFileInfo info(folder);
        if (info.isDir())
            return folder;
        const QString parent = info.path();  // "/a" -> "/", "C:/a" -> "C:/"; a root is its own parent
        if (parent == folder)
            return QString();
        folder = parent;
    }
}

} // namespace

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString programsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

// One thread a process: each waits out its own grace period, so a program
// slow to end does not hold up the others.
QList<bool> stopAllAndWait(const QList<qint64> &pids, int graceMs, int timeoutMs)
{
    std::vector<char> ended(size_t(pids.size()), 0);
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(size_t(pids.size()));
    for (int i = 0; i < pids.size(); ++i) {
        const qint64 pid = pids.at(i);
        char *result = &ended[size_t(i)];
        threads.emplace_back(QThread::create([pid, graceMs, timeoutMs, result] {
            *result = stopAndWait(pid, graceMs, timeoutMs) ? 1 : 0;
        }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread> &thread : threads)
        thread->wait();
    QList<bool> results;
    for (const char result : ended)
        results.append(result != 0);
    return results;
}

qulonglong freeSpace(const QString &path)
{
    const QString folder = nearestExistingFolder(path);
    if (folder.isEmpty())
        return 0;
    const qint64 available = Detail::bytesAvailableTo(folder);
    return available < 0 ? 0 : qulonglong(available);
}

QFile::Permissions unpackedFilePermissions(quint32 externalAttr, bool executable)
{
    const quint32 unixMode = externalAttr >> 16;
    // Set-id and sticky bits are not carried over from an archive.
    quint32 mode = archiveModeApplies(unixMode) ? (unixMode & 0777) : (executable ? 0755u : 0644u);
    mode &= ~(Detail::creationMask() | kSetIdAndSticky | kOtherWrite);
    // The owner keeps read and write so that the next update can rewrite the file.
    return toPermissions(mode | kOwnerReadWrite);
}

} // namespace KdSystem
