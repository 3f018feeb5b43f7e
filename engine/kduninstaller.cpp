#include "kduninstaller.h"

#include "kdinstallpath.h"
#include "kdlinkregedit.h"
#include "kdmanifest.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdremovedir.h"
#include "kdrunlock.h"
#include "kdrunningcopies.h"
#include "kdsafefile.h"
#include "kdsafefolder.h"
#include "kdself.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"
#include "kdtestkill.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

// Both name the same existing entry once every link is resolved: a path
// recorded through a link still counts, a path that merely reads the same
// but leads elsewhere does not.
bool resolvesToSame(const QString &a, const QString &b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    const QString second = QFileInfo(b).canonicalFilePath();
    return !first.isEmpty() && !second.isEmpty() && KdPath::sameDirectory(first, second, sep());
}

QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// How long an installation of the product may hold the run lock before the
// uninstaller gives up, and how often it looks again.
const int kLockWaitMs = 5000;
const int kLockRetryMs = 100;

} // namespace

class KdUninstallerPrivate
{
public:
    explicit KdUninstallerPrivate(const KdUninstaller::Request &request)
        : m_request(request)
    {
    }

    bool fail(KdFailure::Cause cause, const QString &why)
    {
        m_failure = cause;
        m_error = why;
        qDebug() << "uninstall failed:" << KdFailure::message(cause) << why;
        return false;
    }

    bool takeRunLock(KdRunLock &lock);
    bool uninstall();
    bool findKeysOfThisInstallation(QStringList *keys);
    bool isUnsafeFolder() const;
    bool checkManifest();
    void announce(int exitCode);
    QString ownFileInFolder() const;
    bool removeOwnFile();
    bool removeInstalled();
    bool removeRest();
    bool removeTree(KdSafeFolder &folder, const QString &relative, QStringList *stayed, QString *error);
    bool removeRegistration(const QStringList &keys, bool filesRemoved);
    bool removeRecorded(const QString &key);
    bool removeFile(const QString &path, const char *what);
    void removeMenuFolderWhenEmpty(const QString &path);
    bool removeProtocol(const QString &desktopId, const QString &scheme);
    bool deleteKey(const QString &key);
    void removeProductFoldersWhenEmpty();
    bool noteFailure(const QString &why);

    KdUninstaller::Request m_request;
    KdFailure::Cause m_failure = KdFailure::Cause::None;
    QString m_error;
    QStringList m_kept;
    bool m_announced = false;
};

bool KdUninstaller::requestFor(const KdSetupConfig &config, const QString &program, Request *request,
                               QString *error)
{
    const QString relative = config.uninstall().trimmed();
    if (relative.isEmpty() || !KdSetupConfig::isRelativePlainPath(relative)) {
        if (error)
            *error = QStringLiteral("the configuration names no usable uninstaller (<uninstall>)");
        return false;
    }
    // <uninstall> is relative to the version folder: as many folders up from
    // the program as it has parts.
    const QString path = QDir::cleanPath(QFileInfo(program).absoluteFilePath());
    const QString suffix = QLatin1Char('/') + QDir::fromNativeSeparators(relative);
    if (!path.endsWith(suffix, KdPath::caseSensitivity(sep()))) {
        if (error)
            *error = QStringLiteral("%1 is not where its installation put it (<uninstall> is %2)")
                         .arg(QDir::toNativeSeparators(path), relative);
        return false;
    }
    request->versionFolder = path.left(path.size() - suffix.size());
    request->program = path;
    request->appName = config.appName();
    request->installDir = config.installDir();
    return true;
}

KdUninstaller::KdUninstaller(const Request &request)
    : d(new KdUninstallerPrivate(request))
{
}

KdUninstaller::~KdUninstaller() = default;

KdFailure::Cause KdUninstaller::failure() const
{
    return d->m_failure;
}

QString KdUninstaller::error() const
{
    return d->m_error;
}

QStringList KdUninstaller::kept() const
{
    return d->m_kept;
}

int KdUninstaller::exitCode() const
{
    return KdFailure::exitCode(KdFailure::reasonOf(d->m_failure));
}

bool KdUninstaller::run()
{
    const QString folder = d->m_request.versionFolder;
    qDebug() << "uninstalling the installation in" << folder << "remove added files"
             << d->m_request.removeAddedFiles;
    if (d->isUnsafeFolder()) {
        d->fail(KdFailure::Cause::NotThisInstallation,
                QStringLiteral("%1 is no installation folder").arg(QDir::toNativeSeparators(folder)));
        d->announce(exitCode());
        return false;
    }
    // The installer holds this lock from before it unpacks until after it
    // has registered and cleaned up: with it held here, no installation of
    // the product is half done while the uninstaller reads and removes.
    const QString productDir = QFileInfo(folder).absolutePath();
    KdRunLock lock(productDir + QLatin1Char('/') + KdInstallPath::lockFileName());
    if (!d->takeRunLock(lock)) {
        d->announce(exitCode());
        return false;
    }
    const bool removed = d->uninstall();
    d->announce(exitCode());
    lock.unlock();
    // Only now: the product folder held the lock file.
    if (removed)
        d->removeProductFoldersWhenEmpty();
    qDebug() << (removed ? "uninstalled" : "uninstalled in part, or not at all") << "kept" << d->m_kept;
    return removed;
}

bool KdUninstallerPrivate::takeRunLock(KdRunLock &lock)
{
    QString error;
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!lock.tryLock(&error)) {
        if (!lock.isBusy())
            return fail(KdFailure::Cause::CannotLock, QStringLiteral("nothing removed: %1").arg(error));
        if (waited.elapsed() >= kLockWaitMs)
            return fail(KdFailure::Cause::AnotherInstallRunning,
                        QStringLiteral("nothing removed: an installation of this product is running (it holds %1)")
                            .arg(QDir::toNativeSeparators(lock.path())));
        if (!told) {
            qDebug() << "waiting for the installation of this product that is running" << lock.path();
            told = true;
        }
        QThread::msleep(kLockRetryMs);
    }
    return true;
}

bool KdUninstallerPrivate::uninstall()
{
    QStringList keys;
    if (!findKeysOfThisInstallation(&keys) || !checkManifest())
        return false;
    KdRunningCopies::stop(m_request.appName, QFileInfo(m_request.versionFolder).absolutePath(), m_request.program);
    // What was installed goes first. The shortcuts, protocol and icon go in
    // any case; the uninstall entry stays while anything installed is left,
    // so that the uninstaller can be found and run again: its own file goes
    // after the entry.
    const bool filesRemoved = removeInstalled() && (!m_request.removeAddedFiles || removeRest());
    const bool registrationRemoved = removeRegistration(keys, filesRemoved);
    if (!filesRemoved || !registrationRemoved)
        return false;
    KdTestKill::at("uninstall-entry-deleted");
    announce(KdFailure::ExitCode::Success);
    return removeOwnFile();
}

void KdUninstallerPrivate::announce(int exitCode)
{
    if (m_announced)
        return;
    m_announced = true;
    if (m_request.outcomeKnown)
        m_request.outcomeKnown(exitCode);
}

// The uninstaller's own file relative to the version folder, as the
// manifest lists it; empty when it does not lie there.
QString KdUninstallerPrivate::ownFileInFolder() const
{
    const QString folder = QDir::cleanPath(m_request.versionFolder) + QLatin1Char('/');
    const QString program = QDir::cleanPath(m_request.program);
    if (!program.startsWith(folder, KdPath::caseSensitivity(sep())))
        return QString();
    return program.mid(folder.size());
}

// The last step: the uninstaller's file, then the manifest and the folders
// that only held it. A running program's file cannot be removed on
// Windows: it is moved out of the folder first, to be removed at restart;
// where that fails too, it is scheduled for removal at restart in place.
bool KdUninstallerPrivate::removeOwnFile()
{
    const QString program = m_request.program;
    if (resolvesToSame(KdSelf::executableFile(), program)) {
        QString movedTo;
        QString error;
        if (!KdSelf::moveAsideWhileRunning(program, &movedTo, &error))
            qDebug() << "the uninstaller stays in its folder while it runs:" << error;
        else if (!movedTo.isEmpty())
            qDebug() << "the running uninstaller moved out of its folder to" << movedTo;
    }
    QString error;
    if (QFileInfo::exists(program) || KdSafeFile::isLink(program)) {
        if (!KdSafeFile::remove(program, &error)) {
            QString scheduled;
            if (KdSafeFile::removeAtRestart(program, &scheduled)) {
                qDebug() << "the uninstaller's file is removed at the next restart:" << program << error;
                m_kept.append(program);
                return true;
            }
            return fail(KdFailure::Cause::CannotRemove,
                        QStringLiteral("everything else is removed, but not the uninstaller %1: %2")
                            .arg(QDir::toNativeSeparators(program), error));
        }
        qDebug() << "removed the uninstaller" << program;
    }
    QStringList kept;
    if (KdRemoveDir::hasManifest(m_request.versionFolder)
        && !KdRemoveDir::removeInstalled(m_request.versionFolder, &kept, &error))
        return fail(KdFailure::Cause::CannotRemove, error);
    return true;
}

// A manifest that is missing, unreadable or refused says nothing reliable
// about what is the product's: nothing at all is removed.
bool KdUninstallerPrivate::checkManifest()
{
    const QString path = m_request.versionFolder + QLatin1Char('/') + KdManifest::fileName();
    QString problem;
    QStringList listed;
    if (!KdRemoveDir::hasManifest(m_request.versionFolder))
        problem = QStringLiteral("it is missing");
    else
        KdManifest::read(path, &listed, &problem);
    if (problem.isEmpty())
        return true;
    return fail(KdFailure::Cause::UninstallRecordRefused,
                QStringLiteral("nothing removed: %1 is refused: %2").arg(QDir::toNativeSeparators(path), problem));
}

// Exactly what the manifest lists goes; what the user added stays and is named.
bool KdUninstallerPrivate::removeInstalled()
{
    QStringList kept;
    QString error;
    const QString folder = m_request.versionFolder;
    const bool removed = KdRemoveDir::removeInstalled(folder, &kept, &error, ownFileInFolder());
    for (const QString &path : qAsConst(kept))
        m_kept.append(folder + QLatin1Char('/') + path);
    if (!removed)
        return fail(KdFailure::Cause::CannotRemove, error);
    qDebug() << (QFileInfo::exists(folder) ? "kept the folder, it holds what was not installed"
                                           : "removed the folder") << folder;
    return true;
}

// Asked for: what the user added to the version folder goes too, walked
// from the folder's handle without following a link. A link or special
// file stays (and is named): what it leads to is not the version folder's.
bool KdUninstallerPrivate::removeRest()
{
    const QString root = m_request.versionFolder;
    if (m_kept.isEmpty() || !QFileInfo::exists(root))
        return true;
    KdSafeFolder folder;
    QString error;
    if (!folder.open(root, &error))
        return fail(KdFailure::Cause::CannotRemove, error);
    QStringList stayed;
    if (!removeTree(folder, QString(), &stayed, &error))
        return fail(KdFailure::Cause::CannotRemove, error);
    folder.close();
    m_kept.clear();
    for (const QString &path : qAsConst(stayed))
        m_kept.append(root + QLatin1Char('/') + path);
    // The uninstaller and the manifest, when they are still there, take the
    // folder with them in the last step.
    if (stayed.isEmpty() && !KdRemoveDir::hasManifest(root) && !QDir().rmdir(root))
        return fail(KdFailure::Cause::CannotRemove, QStringLiteral("cannot remove the emptied folder %1").arg(root));
    qDebug() << "removed what was added to" << root << "kept" << stayed;
    return true;
}

bool KdUninstallerPrivate::removeTree(KdSafeFolder &folder, const QString &relative, QStringList *stayed,
                                      QString *error)
{
    QStringList names;
    if (!folder.entries(relative, &names, error))
        return false;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        // What the last step removes stays until then.
        if (path == KdManifest::fileName() || path == ownFileInFolder())
            continue;
        switch (folder.kind(path)) {
        case KdSafeFolder::Kind::File:
            if (!folder.removeFile(path, error))
                return false;
            break;
        case KdSafeFolder::Kind::Folder: {
            const int before = stayed->size();
            if (!removeTree(folder, path, stayed, error))
                return false;
            bool holdsTheLastStep = false;
            if (stayed->size() == before && !folder.removeEmptyFolder(path, &holdsTheLastStep, error)
                && !holdsTheLastStep)
                return false;
            break;
        }
        case KdSafeFolder::Kind::Missing:
            break;
        default:
            stayed->append(path);
            break;
        }
    }
    return true;
}

bool KdUninstallerPrivate::noteFailure(const QString &why)
{
    if (m_error.isEmpty())
        fail(KdFailure::Cause::CannotRemove, why);
    return false;
}

// Shortcuts, menu folder and protocol go; the entry stays listed while
// anything of them is left, so that it can still be found and removed.
bool KdUninstallerPrivate::removeRegistration(const QStringList &keys, bool filesRemoved)
{
    bool complete = filesRemoved;
    for (const QString &key : keys)
        complete = removeRecorded(key) && complete;
    if (!complete) {
        qDebug() << "kept the uninstall entry: not everything could be removed";
        return false;
    }
    for (const QString &key : keys)
        complete = deleteKey(key) && complete;
    return complete;
}

// This installation's key records this folder as its InstallString and this
// program as its UninstallString. A key that records only the folder belongs
// to another product installed there, or to none: it stays, with its
// shortcuts.
bool KdUninstallerPrivate::findKeysOfThisInstallation(QStringList *keys)
{
    QStringList ours;
    QStringList namingFolder;
    for (const QString &name : KdRegistry::childKeys(KdLinkRegedit::uninstallListRoot())) {
        const QString key = KdLinkRegedit::uninstallKey(name);
        const QString recorded = KdRegistry::value(key, QStringLiteral("InstallString")).toString();
        if (recorded.isEmpty() || !resolvesToSame(recorded, m_request.versionFolder))
            continue;
        namingFolder.append(key);
        const QString uninstaller = unquoted(KdRegistry::value(key, QStringLiteral("UninstallString")).toString());
        if (!uninstaller.isEmpty() && resolvesToSame(uninstaller, m_request.program))
            ours.append(key);
    }
    for (const QString &key : qAsConst(namingFolder)) {
        if (!ours.contains(key))
            qDebug() << "kept the uninstall entry" << key << ": it names another uninstaller for this folder";
    }
    if (ours.isEmpty()) {
        QString why = QStringLiteral("nothing removed: no uninstall entry names %1 as its install folder and %2 as "
                                     "its uninstaller")
                          .arg(QDir::toNativeSeparators(m_request.versionFolder),
                               QDir::toNativeSeparators(m_request.program));
        if (!namingFolder.isEmpty())
            why += QStringLiteral(" (entries of other programs there: %1)").arg(namingFolder.join(QStringLiteral(", ")));
        return fail(KdFailure::Cause::NotThisInstallation, why);
    }
    *keys = ours;
    return true;
}

bool KdUninstallerPrivate::isUnsafeFolder() const
{
    const QString &folder = m_request.versionFolder;
    return folder.isEmpty() || QDir::isRelativePath(folder) || QDir(folder).isRoot()
        || KdPath::sameDirectory(folder, QDir::homePath(), sep()) || !QFileInfo(folder).isDir();
}

bool KdUninstallerPrivate::removeRecorded(const QString &key)
{
    qDebug() << "uninstall entry" << key;
    const KdLinkRegedit::RecordedNames names = KdLinkRegedit::checkedNames(KdLinkRegedit::readNames(key));
    bool removed = true;
    if (!names.desktopLink.isEmpty() && KdLinkRegedit::makesDesktopLink())
        removed = removeFile(KdLinkRegedit::desktopLinkPath(names.desktopLink), "desktop shortcut") && removed;
    if (KdLinkRegedit::recordsMenuLink(names))
        removed = removeFile(KdLinkRegedit::startLinkPath(names.startDir, names.startLink), "menu shortcut") && removed;
    if (!names.startDir.isEmpty())
        removeMenuFolderWhenEmpty(KdLinkRegedit::startDirPath(names.startDir));
    // Where shortcuts went before: only those that start this installation.
    QString error;
    if (!KdLinkRegedit::removeFromEarlierPlaces(names, {m_request.versionFolder}, &error))
        removed = noteFailure(error);
    if (!names.invokeRegedit.isEmpty())
        removed = removeProtocol(names.desktopId, names.invokeRegedit) && removed;
    if (!names.desktopId.isEmpty()) {
        error.clear();
        if (KdShortcut::removeIcon(names.desktopId, &error))
            qDebug() << "removed the icon" << names.desktopId;
        else
            removed = noteFailure(QStringLiteral("cannot remove the icon %1: %2").arg(names.desktopId, error));
    }
    return removed;
}

bool KdUninstallerPrivate::removeFile(const QString &path, const char *what)
{
    if (!KdLinkRegedit::isTaken(path)) {
        qDebug() << "no" << what << "to remove at" << path;
        return true;
    }
    QFile file(path);
    if (!file.remove())
        return noteFailure(QStringLiteral("cannot remove the %1 %2: %3")
                               .arg(QLatin1String(what), QDir::toNativeSeparators(path), file.errorString()));
    qDebug() << "removed the" << what << path;
    return true;
}

// Other programs' entries in the folder keep it; leaving it is no failure.
void KdUninstallerPrivate::removeMenuFolderWhenEmpty(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return;
    const QStringList entries = KdLinkRegedit::folderEntries(path);
    if (!entries.isEmpty())
        qDebug() << "kept the menu folder" << path << "it holds" << entries;
    else if (QDir().rmdir(path))
        qDebug() << "removed the menu folder" << path;
    else
        qDebug() << "cannot remove the empty menu folder" << path;
}

// The handler named by the recorded id, and one an earlier installer wrote
// under the scheme's name (KdShortcut removes that only when it is its own).
bool KdUninstallerPrivate::removeProtocol(const QString &desktopId, const QString &scheme)
{
    bool removed = deleteKey(KdLinkRegedit::protocolKey(scheme));
    const QString handler = KdShortcut::schemeHandlerPath(desktopId, scheme);
    const bool present = !handler.isEmpty() && KdLinkRegedit::isTaken(handler);
    QString error;
    if (!KdShortcut::removeSchemeHandler(desktopId, scheme, &error))
        removed = noteFailure(QStringLiteral("cannot remove the URL handler for %1: %2").arg(scheme, error));
    else if (present)
        qDebug() << "removed the URL handler" << handler;
    return removed;
}

bool KdUninstallerPrivate::deleteKey(const QString &key)
{
    if (!KdRegistry::keyExists(key))
        return true;
    QString error;
    if (!KdRegistry::deleteKey(key, &error))
        return noteFailure(QStringLiteral("cannot delete the registry key %1: %2").arg(key, error));
    qDebug() << "deleted the registry key" << key;
    return true;
}

// The folders the installation made above its version folder (installDir's
// levels: product, maker), each only when nothing is left in it.
void KdUninstallerPrivate::removeProductFoldersWhenEmpty()
{
    const int levels = QDir::fromNativeSeparators(m_request.installDir).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    QString folder = QFileInfo(m_request.versionFolder).absolutePath();
    for (int i = 0; i < levels; ++i) {
        // rmdir would not follow a link either; a link is not the product's folder.
        if (!QFileInfo(folder).isDir() || KdSafeFile::isLink(folder))
            return;
        const QStringList left = KdLinkRegedit::folderEntries(folder);
        if (!left.isEmpty()) {
            qDebug() << "kept the folder" << folder << "it holds" << left;
            return;
        }
        if (!QDir().rmdir(folder)) {
            qDebug() << "cannot remove the empty folder" << folder;
            return;
        }
        qDebug() << "removed the folder" << folder;
        folder = QFileInfo(folder).absolutePath();
    }
}
