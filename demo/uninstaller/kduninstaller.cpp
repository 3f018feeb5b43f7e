#include "kduninstaller.h"

#include "kdinstallpath.h"
#include "kdlinkregedit.h"
#include "kdmanifest.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdremovedir.h"
#include "kdrunlock.h"
#include "kdshortcut.h"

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

// One line for a step: "<done text><subject>", or "<failed text><subject>:
// <error>". Returns whether it was done.
bool reportStep(QTextStream &out, bool done, const char *doneText, const char *failedText, const QString &subject,
                const QString &error)
{
    if (done)
        out << doneText << subject << '\n';
    else
        out << failedText << subject << ": " << error << '\n';
    return done;
}

// How long an installation of the product may hold the run lock before the
// uninstaller gives up, and how often it looks again.
const int kLockWaitMs = 5000;
const int kLockRetryMs = 100;

} // namespace

KdUninstaller::KdUninstaller(const QString &installDir, const QString &program, QTextStream &out)
    : m_installDir(installDir)
    , m_program(program)
    , m_out(out)
{
}

KdUninstaller::Result KdUninstaller::run()
{
    m_out << "Uninstalling the installation in " << m_installDir << '\n';
    if (isUnsafeFolder()) {
        m_out << "Nothing removed: " << m_installDir << " is no installation folder.\n";
        return Refused;
    }
    // The installer holds this lock from before it unpacks until after it
    // has registered and cleaned up: with it held here, no installation of
    // the product is half done while the uninstaller reads and removes.
    const QString productDir = QFileInfo(m_installDir).absolutePath();
    KdRunLock lock(productDir + QLatin1Char('/') + KdInstallPath::lockFileName());
    const Result locked = takeRunLock(lock);
    if (locked != Removed)
        return locked;
    const Result result = uninstall();
    lock.unlock();
    // Only now: the product folder held the lock file.
    if (result == Removed)
        removeFolderWhenEmpty(productDir);
    m_out.flush();
    return result;
}

KdUninstaller::Result KdUninstaller::takeRunLock(KdRunLock &lock)
{
    QString error;
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!lock.tryLock(&error)) {
        if (!lock.isBusy()) {
            m_out << "Nothing removed: the installation lock cannot be taken: " << error << '\n';
            return Refused;
        }
        if (waited.elapsed() >= kLockWaitMs) {
            m_out << "Nothing removed: an installation of this product is running (it holds " << lock.path()
                  << "). Run the uninstaller again once it has finished.\n";
            return Busy;
        }
        if (!told) {
            m_out << "Waiting for the installation of this product that is running to finish...\n";
            m_out.flush();
            told = true;
        }
        QThread::msleep(kLockRetryMs);
    }
    return Removed;
}

KdUninstaller::Result KdUninstaller::uninstall()
{
    QStringList keys;
    if (!findKeysOfThisInstallation(&keys))
        return Refused;
    const bool hasManifest = KdRemoveDir::hasManifest(m_installDir);
    QString problem;
    QStringList listed;
    if (hasManifest && !KdManifest::read(m_installDir + QLatin1Char('/') + KdManifest::fileName(), &listed, &problem)) {
        m_out << "Nothing removed: " << KdManifest::fileName() << " is refused: " << problem << '\n';
        return Refused;
    }
    // Without the record nothing tells the product's files from the user's:
    // the folder stays whole, and only the registration goes (running again
    // could not do more).
    bool filesRemoved = true;
    if (hasManifest) {
        filesRemoved = removeInstalled();
    } else {
        m_out << "No " << KdManifest::fileName() << " in " << m_installDir
              << ": the installed files are not known, none of them is removed.\n";
    }
    const bool registrationRemoved = removeRegistration(keys, filesRemoved);
    const bool complete = hasManifest && filesRemoved && registrationRemoved;
    m_out << (complete ? "Uninstalled.\n" : "Uninstalled in part.\n");
    return complete ? Removed : Incomplete;
}

// Exactly what the manifest lists goes; what the user added stays and is named.
bool KdUninstaller::removeInstalled()
{
    QStringList kept;
    QString error;
    const bool removed = KdRemoveDir::removeInstalled(m_installDir, &kept, &error);
    for (const QString &path : qAsConst(kept))
        m_out << "Kept " << m_installDir << '/' << path << ": it is not what was installed\n";
    if (!removed) {
        m_out << "Could not remove everything that was installed: " << error << '\n';
        return false;
    }
    if (QFileInfo::exists(m_installDir))
        m_out << "Kept the folder " << m_installDir << ", it holds what was not installed\n";
    else
        m_out << "Removed the folder " << m_installDir << '\n';
    return true;
}

void KdUninstaller::removeFolderWhenEmpty(const QString &path)
{
    const QStringList left = KdLinkRegedit::folderEntries(path);
    if (!left.isEmpty())
        m_out << "Kept the folder " << path << ", it holds " << left.join(QStringLiteral(", ")) << '\n';
    else if (QDir().rmdir(path))
        m_out << "Removed the folder " << path << '\n';
    else
        m_out << "Could not remove the empty folder " << path << '\n';
}

// Shortcuts, menu folder and protocol go; the entry stays listed while
// anything of them is left, so that it can still be found and removed.
bool KdUninstaller::removeRegistration(const QStringList &keys, bool filesRemoved)
{
    bool complete = filesRemoved;
    for (const QString &key : keys)
        complete = removeRecorded(key) && complete;
    if (!complete) {
        m_out << "Kept the uninstall entry: not everything could be removed.\n";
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
bool KdUninstaller::findKeysOfThisInstallation(QStringList *keys)
{
    QStringList ours;
    QStringList namingFolder;
    for (const QString &name : KdRegistry::childKeys(KdLinkRegedit::uninstallListRoot())) {
        const QString key = KdLinkRegedit::uninstallKey(name);
        const QString recorded = KdRegistry::value(key, QStringLiteral("InstallString")).toString();
        if (recorded.isEmpty() || !resolvesToSame(recorded, m_installDir))
            continue;
        namingFolder.append(key);
        const QString uninstaller = unquoted(KdRegistry::value(key, QStringLiteral("UninstallString")).toString());
        if (!uninstaller.isEmpty() && resolvesToSame(uninstaller, m_program))
            ours.append(key);
    }
    if (ours.isEmpty()) {
        m_out << "Nothing removed: no uninstall entry names " << m_installDir << " as its install folder";
        if (!namingFolder.isEmpty())
            m_out << " and " << m_program << " as its uninstaller (entries of other programs there: "
                  << namingFolder.join(QStringLiteral(", ")) << ')';
        m_out << ".\n";
        return false;
    }
    for (const QString &key : qAsConst(namingFolder)) {
        if (!ours.contains(key))
            m_out << "Kept the uninstall entry " << key << ": it names another uninstaller for this folder\n";
    }
    *keys = ours;
    return true;
}

bool KdUninstaller::isUnsafeFolder() const
{
    return m_installDir.isEmpty() || QDir::isRelativePath(m_installDir) || QDir(m_installDir).isRoot()
        || KdPath::sameDirectory(m_installDir, QDir::homePath(), sep());
}

bool KdUninstaller::removeRecorded(const QString &key)
{
    m_out << "Uninstall entry " << key << '\n';
    const KdLinkRegedit::RecordedNames names =
        KdLinkRegedit::checkedNames(KdLinkRegedit::readNames(key));
    bool removed = true;
    if (!names.desktopLink.isEmpty() && KdLinkRegedit::makesDesktopLink())
        removed = removeFile(KdLinkRegedit::desktopLinkPath(names.desktopLink), QStringLiteral("desktop shortcut")) && removed;
    if (KdLinkRegedit::recordsMenuLink(names)) {
        removed = removeFile(KdLinkRegedit::startLinkPath(names.startDir, names.startLink),
                             QStringLiteral("menu shortcut")) && removed;
    }
    if (!names.startDir.isEmpty())
        removeMenuFolderWhenEmpty(KdLinkRegedit::startDirPath(names.startDir));
    if (!names.invokeRegedit.isEmpty())
        removed = removeProtocol(names.desktopId, names.invokeRegedit) && removed;
    if (!names.desktopId.isEmpty()) {
        QString error;
        removed = reportStep(m_out, KdShortcut::removeIcon(names.desktopId, &error), "Removed the icon ",
                             "Could not remove the icon ", names.desktopId, error) && removed;
    }
    return removed;
}

bool KdUninstaller::removeFile(const QString &path, const QString &what)
{
    if (!KdLinkRegedit::isTaken(path)) {
        m_out << "No " << what << " to remove at " << path << '\n';
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        m_out << "Could not remove the " << what << ' ' << path << ": " << file.errorString() << '\n';
        return false;
    }
    m_out << "Removed the " << what << ' ' << path << '\n';
    return true;
}

// Other programs' entries in the folder keep it; leaving it is no failure.
void KdUninstaller::removeMenuFolderWhenEmpty(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return;
    const QStringList entries = KdLinkRegedit::folderEntries(path);
    if (!entries.isEmpty()) {
        m_out << "Kept the menu folder " << path << ", it holds " << entries.join(QStringLiteral(", ")) << '\n';
        return;
    }
    if (QDir().rmdir(path))
        m_out << "Removed the menu folder " << path << '\n';
    else
        m_out << "Could not remove the empty menu folder " << path << '\n';
}

bool KdUninstaller::removeProtocol(const QString &desktopId, const QString &scheme)
{
    bool removed = deleteKey(KdLinkRegedit::protocolKey(scheme));
    const QString handler = KdShortcut::schemeHandlerPath(desktopId, scheme);
    QString error;
    const bool handlerRemoved = KdShortcut::removeSchemeHandler(desktopId, scheme, &error);
    if (!handler.isEmpty() || !handlerRemoved) {
        reportStep(m_out, handlerRemoved, "Removed the URL handler ", "Could not remove the URL handler ",
                   handler, error);
    }
    return handlerRemoved && removed;
}

bool KdUninstaller::deleteKey(const QString &key)
{
    if (!KdRegistry::keyExists(key))
        return true;
    QString error;
    return reportStep(m_out, KdRegistry::deleteKey(key, &error), "Deleted the registry key ",
                      "Could not delete the registry key ", key, error);
}
