#include "kdextractzip.h"

#include "kdextractzip_p.h"

#include "kderror.h"
#include "kdinstallpath.h"
#include "kdlinkregedit.h"
#include "kdmanifest.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdremovedir.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The end of a run (the log calls its clean-up "KdClear"). A successful
// extraction is committed (manifest, staging folder moved into place),
// registered, and only then is anything old removed; a failure at any of
// these steps undoes what the run did and leaves the earlier installation,
// its entry and its shortcuts as they were. Only earlier installations of
// this product are ever removed: folders that hold its main program.
namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

QString versionFolder(const KdExtractZipPrivate &d)
{
    return KdPath::withoutTrailingSeparators(d.m_realPath, sep());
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

// The manifest goes in last, then the staging folder takes the version
// folder's name; an earlier copy of the same version waits aside meanwhile.
bool commitInstallation(KdExtractZipPrivate &d, QString *error)
{
    using KdError::fail;
    if (d.m_stagingPath.isEmpty())
        return true;  // nothing was unpacked by this object (completion driven directly)
    QString reason;
    if (!KdManifest::write(d.m_stagingPath, &reason)) {
        qDebug() << "write manifest fail " << d.m_stagingPath << reason;
        return fail(error, QStringLiteral("write manifest fail"));
    }
    const QString target = versionFolder(d);
    if (KdPath::isLink(target)) {
        qDebug() << "install dir became a link, not replaced " << target;
        return fail(error, QStringLiteral("install path is a link"));
    }
    if (QFileInfo::exists(target)) {
        const QString aside = d.m_productPath + sep()
                + KdInstallPath::asideName(KdPath::fileName(target, sep()), QCoreApplication::applicationPid());
        if (!QDir().rename(target, aside)) {
            qDebug() << "move earlier install dir aside fail " << target << aside;
            return fail(error, QStringLiteral("install dir rename fail"));
        }
        qDebug() << "earlier install dir moved aside " << target << " to " << aside;
        d.m_asidePath = aside;
    }
    if (!QDir().rename(d.m_stagingPath, target)) {
        qDebug() << "move staging dir into place fail " << d.m_stagingPath << target;
        if (!d.m_asidePath.isEmpty() && QDir().rename(d.m_asidePath, target))
            d.m_asidePath.clear();
        return fail(error, QStringLiteral("install dir rename fail"));
    }
    qDebug() << "install dir in place " << target;
    d.m_stagingPath.clear();
    return true;
}

// Registration could not be saved: the new version goes, the earlier copy
// of the same version comes back.
void undoCommit(KdExtractZipPrivate &d)
{
    const QString target = versionFolder(d);
    qDebug() << "register fail, remove new install dir " << target;
    if (!KdRemoveDir::removeDir(target)) {
        qDebug() << " KdClear::remove Dir real path " << target << " fail";
        return;
    }
    if (d.m_asidePath.isEmpty())
        return;
    const bool restored = QDir().rename(d.m_asidePath, target);
    qDebug() << "restore earlier install dir " << d.m_asidePath << restored;
    if (restored)
        d.m_asidePath.clear();
}

void removeAside(KdExtractZipPrivate &d)
{
    if (d.m_asidePath.isEmpty())
        return;
    if (!d.holdsMainProgram(d.m_asidePath)) {
        qDebug() << "keep replaced dir without  " << d.m_setupConfig->appName() << d.m_asidePath;
        return;
    }
    const bool removed = KdRemoveDir::removeDir(d.m_asidePath);
    qDebug() << "remove replaced install dir " << d.m_asidePath << removed;
}

// What the uninstall entry records before this run registers itself: the
// configured key, else the legacy key the registration also replaces.
QString recordedInstallPath(const KdSetupConfig &config)
{
    if (!KdSetupConfig::isPlainName(config.regeditDir()))
        return QString();
    const QString name = QStringLiteral("InstallString");
    const QString recorded = KdRegistry::value(KdLinkRegedit::uninstallKey(config.regeditDir()), name,
                                               QString()).toString();
    if (!recorded.isEmpty())
        return recorded;
    return KdRegistry::value(KdLinkRegedit::uninstallKey(KdLinkRegedit::legacyKeyName()), name,
                             QString()).toString();
}

void removeOlderVersions(const KdExtractZipPrivate &d)
{
    qDebug() << "set up exe install success";
    const KdSetupConfig &config = *d.m_setupConfig;
    if (!d.configAllowsRemoval())
        return;
    const QString productFolder = KdPath::toSeparators(
                KdPath::withTrailingSeparator(d.m_installPath, sep()) + config.installDir(), sep());
    const QString resolvedProduct = KdPath::resolved(productFolder);
    const QString resolvedBase = KdPath::resolved(d.m_installPath);
    if (!KdPath::isSameOrInside(resolvedProduct, resolvedBase, QLatin1Char('/'))
            || resolvedProduct == resolvedBase || KdPath::isLink(productFolder)) {
        qDebug() << "product dir " << productFolder << " is not below the install path "
                 << d.m_installPath << ", nothing is removed";
        return;
    }
    const QString version = config.DisplayVersion();
    for (const QFileInfo &entry : removableEntries(productFolder)) {
        qDebug() << " name is " << entry.fileName();
        const QString path = entry.absoluteFilePath();
        if (entry.isFile()) {
            // The installer puts nothing loose here: such a file is not ours.
            qDebug() << "keep loose file " << path;
        } else if (entry.isDir() && entry.fileName().compare(version, Qt::CaseInsensitive) != 0
                   && !KdInstallPath::parseWorkFolder(entry.fileName()).valid) {
            if (!d.holdsMainProgram(path)) {
                qDebug() << "keep " << path << " it holds no " << config.appName();
                continue;
            }
            const bool removed = KdRemoveDir::removeDir(path);
            qDebug() << "setup success , delete " << path << removed;
        }
    }
}

// Why the folder named on the command line must stay; empty when it is an
// earlier installation of this product that may go.
QString reasonToKeep(const KdExtractZipPrivate &d, const QString &old)
{
    const QString resolvedOld = KdPath::resolved(old);
    if (resolvedOld == QDir::rootPath()
            || KdPath::isSameOrInside(KdPath::resolved(QDir::homePath()), resolvedOld, QLatin1Char('/')))
        return QStringLiteral("it is the root or holds the home folder");
    if (!QFileInfo(resolvedOld).isDir())
        return QStringLiteral("it is no folder");
    const QString recorded = d.m_recordedInstallPath.isEmpty()
            ? QString() : KdPath::resolved(KdPath::withoutTrailingSeparators(d.m_recordedInstallPath, sep()));
    const bool inProductFolder = KdPath::cutLastComponent(resolvedOld, QLatin1Char('/'))
            == KdPath::resolved(d.m_productPath.isEmpty()
                                ? KdPath::cutLastComponent(versionFolder(d), sep()) : d.m_productPath);
    if (inProductFolder && d.holdsMainProgram(resolvedOld))
        return QString();
    if (!recorded.isEmpty() && recorded == resolvedOld)
        return QString();
    return QStringLiteral("it is no earlier installation of this product");
}

// The previous version goes only when it is an earlier installation of
// this product, is not the new one and neither holds the other.
void removePreviousInstallation(const KdExtractZipPrivate &d, const char *signature)
{
    qDebug() << "KdClear::removeDir remove origin exe path:" << d.m_installPath;
    if (!d.configAllowsRemoval())
        return;
    if (KdPath::isLink(d.m_installPath)) {
        qDebug() << signature << "keep old install path " << d.m_installPath << "it is a link";
        return;
    }
    const QString resolvedOld = KdPath::resolved(d.m_installPath);
    const QString resolvedNew = KdPath::resolved(versionFolder(d));
    if (KdPath::sameDirectory(d.m_installPath, d.m_realPath, sep()) || resolvedOld == resolvedNew) {
        qDebug() << signature << "old install path equal new real path, not remove " << d.m_realPath;
        return;
    }
    if (KdPath::isSameOrInside(resolvedNew, resolvedOld, QLatin1Char('/'))
            || KdPath::isSameOrInside(resolvedOld, resolvedNew, QLatin1Char('/'))) {
        qDebug() << signature << "old install path and new real path overlap, not remove "
                 << d.m_installPath << d.m_realPath;
        return;
    }
    const QString reason = reasonToKeep(d, d.m_installPath);
    if (!reason.isEmpty()) {
        qDebug() << signature << "keep old install path " << d.m_installPath << qPrintable(reason);
        return;
    }
    if (!KdRemoveDir::removeDir(resolvedOld))
        qDebug() << "KdClear::remove Dir origin exe path " << d.m_installPath << "fail";
}

// Only the staging folder this run created is removed: a failed reinstall of
// the same version leaves the user's folder in place.
void removeFailedInstallation(KdExtractZipPrivate &d)
{
    qDebug() << "set up fail ,remove new path " << d.m_stagingPath;
    if (!d.m_stagingPath.isEmpty() && !KdRemoveDir::removeDir(d.m_stagingPath))
        qDebug() << " KdClear::remove Dir real path " << d.m_stagingPath << " fail";
}

// Folders this run created above the version folder go again when empty,
// innermost first; the lock file goes with the lock.
void removeCreatedFolders(KdExtractZipPrivate &d)
{
    for (const QString &folder : qAsConst(d.m_createdFolders)) {
        if (!QDir().rmdir(folder))
            break;
    }
    d.m_createdFolders.clear();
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
    KdExtractZipPrivate &d = *m_private;
    bool ok = success;
    QString error = errorstring;
    if (ok && !commitInstallation(d, &error)) {
        ok = false;
        d.m_failureReason = KdFailure::Reason::CannotWrite;
    }
    if (ok) {
        d.m_recordedInstallPath = recordedInstallPath(*d.m_setupConfig);
        setLinkAndRegedit();
        if (!registrationSaved()) {
            ok = false;
            error = QStringLiteral("register fail");
            d.m_failureReason = KdFailure::Reason::CannotWrite;
            undoCommit(d);
        }
    }
    if (ok) {
        removeAside(d);
        if (d.m_defineInstallPath) {
            removePreviousInstallation(d, Q_FUNC_INFO);
            d.releaseRunLock();
            invokeApp();
        } else {
            removeOlderVersions(d);
        }
    } else {
        if (d.m_failureReason == KdFailure::Reason::None)
            d.m_failureReason = KdFailure::fromWorkerMessage(error);
        removeFailedInstallation(d);
    }
    d.releaseRunLock();
    if (!ok)
        removeCreatedFolders(d);
    qDebug() << "emit sigSetupFinished";
    emit sigSetupFinished(ok, error);
}
