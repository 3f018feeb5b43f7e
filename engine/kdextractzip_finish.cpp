#include "kdextractzip.h"

#include "kdextractzip_p.h"
#include "kdlinkregedit.h"
#include "kdpath.h"
#include "kdremovedir.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The clean-up after an extraction (the log calls it "KdClear"): older
// versions after a normal installation, the replaced version in update mode,
// the partly unpacked folder after a failure. Every removal rests on the
// configuration and on paths this installation derived, so each one first
// checks that it cannot reach beyond what the installation created.
namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

// A folder's entries as KdRemoveDir sees them: files and directories,
// hidden ones included; links, shortcuts and special files left out.
QFileInfoList removableEntries(const QString &path)
{
    QFileInfoList entries;
    const QFileInfoList all = QDir(path).entryInfoList(
                QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                QDir::Unsorted);
    for (const QFileInfo &entry : all) {
        if (!KdShortcut::isShortcutOrLink(entry))
            entries.append(entry);
    }
    return entries;
}

// Without installDir, or with a version that is no single folder name, the
// product folder and the version folder fall onto the chosen directory (or
// elsewhere): then nothing may be removed.
bool configAllowsRemoval(const KdSetupConfig &config)
{
    if (config.installDir().isEmpty() || !KdLinkRegedit::isPlainName(config.DisplayVersion())) {
        qDebug() << "install dir " << config.installDir() << " or display version "
                 << config.DisplayVersion() << " unusable, nothing is removed";
        return false;
    }
    return true;
}

void removeOlderVersions(const KdExtractZipPrivate &d)
{
    qDebug() << "set up exe install success";
    const KdSetupConfig &config = *d.m_setupConfig;
    if (!configAllowsRemoval(config))
        return;
    const QString productFolder = KdPath::toSeparators(
                KdPath::withTrailingSeparator(d.m_installPath, sep()) + config.installDir(), sep());
    if (!KdPath::isSameOrInside(productFolder, d.m_installPath, sep())
            || KdPath::sameDirectory(productFolder, d.m_installPath, sep())) {
        qDebug() << "product dir " << productFolder << " is not below the install path "
                 << d.m_installPath << ", nothing is removed";
        return;
    }
    const QString version = config.DisplayVersion();
    for (const QFileInfo &entry : removableEntries(productFolder)) {
        qDebug() << " name is " << entry.fileName();
        if (entry.isDir() && entry.fileName().compare(version, Qt::CaseInsensitive) != 0) {
            const bool removed = KdRemoveDir::removeDir(entry.absoluteFilePath());
            qDebug() << "setup success , delete " << entry.absoluteFilePath() << removed;
        } else if (entry.isFile()) {
            const bool removed = QFile::remove(entry.absoluteFilePath());
            qDebug() << "setup success , delete " << entry.absoluteFilePath() << removed;
        }
    }
}

// The previous version goes unless it is the new one, or one of the two
// holds the other (a command line naming the product folder, for instance).
void removePreviousInstallation(const KdExtractZipPrivate &d, const char *signature)
{
    qDebug() << "KdClear::removeDir remove origin exe path:" << d.m_installPath;
    if (!configAllowsRemoval(*d.m_setupConfig))
        return;
    if (KdPath::sameDirectory(d.m_installPath, d.m_realPath, sep())) {
        qDebug() << signature << "old install path equal new real path, not remove " << d.m_realPath;
        return;
    }
    if (KdPath::isSameOrInside(d.m_realPath, d.m_installPath, sep())
            || KdPath::isSameOrInside(d.m_installPath, d.m_realPath, sep())) {
        qDebug() << signature << "old install path and new real path overlap, not remove "
                 << d.m_installPath << d.m_realPath;
        return;
    }
    if (!KdRemoveDir::removeDir(d.m_installPath))
        qDebug() << "KdClear::remove Dir origin exe path " << d.m_installPath << "fail";
}

// Only a folder this run created is removed: a reinstall of the same
// version that fails leaves the user's folder in place.
void removeFailedInstallation(const KdExtractZipPrivate &d)
{
    qDebug() << "set up fail ,remove new path " << d.m_realPath;
    if (!configAllowsRemoval(*d.m_setupConfig))
        return;
    if (d.m_realPath.isEmpty() || QDir::isRelativePath(d.m_realPath)) {
        qDebug() << "real path is not absolute, nothing was unpacked there, not remove " << d.m_realPath;
        return;
    }
    if (d.m_realPathExisted) {
        qDebug() << "real path existed before this run, not remove " << d.m_realPath;
        return;
    }
    if (!KdRemoveDir::removeDir(d.m_realPath))
        qDebug() << " KdClear::remove Dir real path " << d.m_realPath << " fail";
}

} // namespace

KdFailure::Reason KdExtractZip::failureReason() const
{
    return m_private->m_failureReason;
}

// Registration comes before any removal, and the signal after all of them:
// the result page appears once the disk has reached its final state.
void KdExtractZip::slotFinished(bool success, const QString &errorstring)
{
    qDebug() << Q_FUNC_INFO << success << errorstring;
    if (success) {
        setLinkAndRegedit();
        if (m_private->m_defineInstallPath) {
            removePreviousInstallation(*m_private, Q_FUNC_INFO);
            invokeApp();
        } else {
            removeOlderVersions(*m_private);
        }
    } else {
        if (m_private->m_failureReason == KdFailure::Reason::None)
            m_private->m_failureReason = KdFailure::fromWorkerMessage(errorstring);
        removeFailedInstallation(*m_private);
    }
    qDebug() << "emit sigSetupFinished";
    emit sigSetupFinished(success, errorstring);
}
