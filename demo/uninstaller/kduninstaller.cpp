#include "kduninstaller.h"

#include "kdlinkregedit.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdshortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

// The recorded folder may have been written through a link the running
// program's own path no longer shows.
bool namesFolder(const QString &recorded, const QString &folder)
{
    if (KdPath::sameDirectory(recorded, folder, sep()))
        return true;
    const QString canonical = QFileInfo(recorded).canonicalFilePath();
    return !canonical.isEmpty() && KdPath::sameDirectory(canonical, folder, sep());
}

} // namespace

KdUninstaller::KdUninstaller(const QString &installDir, QTextStream &out)
    : m_installDir(installDir)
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
    const QStringList keys = keysOfThisInstallation();
    if (keys.isEmpty()) {
        m_out << "Nothing removed: no uninstall entry names " << m_installDir
              << " as its install folder.\n";
        return Refused;
    }
    bool complete = true;
    for (const QString &key : keys)
        complete = removeRecorded(key) && complete;
    complete = removeInstallFolder() && complete;
    // The entry stays listed while anything of the installation is left, so
    // that it can still be found and removed.
    if (complete) {
        for (const QString &key : keys)
            complete = deleteKey(key) && complete;
    } else {
        m_out << "Kept the uninstall entry: not everything could be removed.\n";
    }
    m_out << (complete ? "Uninstalled.\n" : "Uninstalled in part.\n");
    m_out.flush();
    return complete ? Removed : Incomplete;
}

QStringList KdUninstaller::keysOfThisInstallation() const
{
    QStringList keys;
    for (const QString &name : KdRegistry::childKeys(KdLinkRegedit::uninstallListRoot())) {
        const QString key = KdLinkRegedit::uninstallKey(name);
        const QString recorded = KdRegistry::value(key, QStringLiteral("InstallString")).toString();
        if (!recorded.isEmpty() && namesFolder(recorded, m_installDir))
            keys.append(key);
    }
    return keys;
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
    if (!names.desktopLink.isEmpty())
        removed = removeFile(KdLinkRegedit::desktopLinkPath(names.desktopLink), QStringLiteral("desktop shortcut")) && removed;
    if (!names.startDir.isEmpty() && !names.startLink.isEmpty()) {
        removed = removeFile(KdLinkRegedit::startLinkPath(names.startDir, names.startLink),
                             QStringLiteral("menu shortcut")) && removed;
    }
    if (!names.startDir.isEmpty())
        removeMenuFolderWhenEmpty(KdLinkRegedit::startDirPath(names.startDir));
    if (!names.invokeRegedit.isEmpty())
        removed = removeProtocol(names.invokeRegedit) && removed;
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

bool KdUninstaller::removeProtocol(const QString &scheme)
{
    bool removed = deleteKey(KdLinkRegedit::protocolKey(scheme));
    const QString handler = KdShortcut::schemeHandlerPath(scheme);
    if (!handler.isEmpty() && KdLinkRegedit::isTaken(handler)) {
        const bool handlerRemoved = KdShortcut::removeSchemeHandler(scheme);
        m_out << (handlerRemoved ? "Removed the URL handler " : "Could not remove the URL handler ") << handler << '\n';
        removed = handlerRemoved && removed;
    }
    return removed;
}

// Links inside the folder are removed, never followed.
bool KdUninstaller::removeInstallFolder()
{
    if (!QDir(m_installDir).removeRecursively()) {
        m_out << "Could not remove everything in " << m_installDir << '\n';
        return false;
    }
    m_out << "Removed the folder " << m_installDir << '\n';
    const QString productFolder = QFileInfo(m_installDir).absolutePath();
    const QStringList left = KdLinkRegedit::folderEntries(productFolder);
    if (!left.isEmpty()) {
        m_out << "Kept the folder " << productFolder << ", it holds " << left.join(QStringLiteral(", ")) << '\n';
    } else if (QDir().rmdir(productFolder)) {
        m_out << "Removed the folder " << productFolder << '\n';
    } else {
        m_out << "Could not remove the empty folder " << productFolder << '\n';
    }
    return true;
}

bool KdUninstaller::deleteKey(const QString &key)
{
    if (!KdRegistry::keyExists(key))
        return true;
    const bool deleted = KdRegistry::deleteKey(key);
    m_out << (deleted ? "Deleted the registry key " : "Could not delete the registry key ") << key << '\n';
    return deleted;
}
