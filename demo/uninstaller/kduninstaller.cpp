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

} // namespace

KdUninstaller::KdUninstaller(const QString &installDir, QTextStream &out)
    : m_installDir(installDir)
    , m_canonicalInstallDir(QFileInfo(installDir).canonicalFilePath())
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
    const Manifest manifest = readManifest(m_installDir);
    if (manifest.present && !manifest.problem.isEmpty()) {
        m_out << "Nothing removed: " << manifestName() << " is refused: " << manifest.problem << '\n';
        return Refused;
    }
    // Without the record nothing tells the product's files from the user's:
    // the folder stays whole, and only the registration goes (running again
    // could not do more).
    bool filesRemoved = true;
    if (manifest.present) {
        filesRemoved = removeInstalled(manifest);
    } else {
        m_out << "No " << manifestName() << " in " << m_installDir
              << ": the installed files are not known, none of them is removed.\n";
    }
    const bool registrationRemoved = removeRegistration(keys, filesRemoved);
    const bool complete = manifest.present && filesRemoved && registrationRemoved;
    m_out << (complete ? "Uninstalled.\n" : "Uninstalled in part.\n");
    m_out.flush();
    return complete ? Removed : Incomplete;
}

QString KdUninstaller::manifestName()
{
    return QStringLiteral("install.manifest");
}

namespace {

const QString kManifestHeader = QStringLiteral("# kdsetup manifest 1");
// A manifest lists a product's files: far below this.
const qint64 kMaxManifestBytes = 16 * 1024 * 1024;

// Why a listed path is refused; empty when it is a relative path of plain
// components.
QString pathProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("an empty path");
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("an absolute path");
    for (const QString &component : path.split(QLatin1Char('/'))) {
        if (component == QLatin1String(".."))
            return QStringLiteral("a path leaving the folder");
        if (component.isEmpty() || component == QLatin1String(".") || component.contains(QChar(0)))
            return QStringLiteral("a path with an empty or \".\" component");
    }
    return QString();
}

} // namespace

KdUninstaller::Manifest KdUninstaller::readManifest(const QString &versionFolder)
{
    Manifest manifest;
    QFile file(versionFolder + QLatin1Char('/') + manifestName());
    if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink())
        return manifest;
    manifest.present = true;
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly)) {
        manifest.problem = QStringLiteral("it cannot be read");
        return manifest;
    }
    if (file.size() > kMaxManifestBytes) {
        manifest.problem = QStringLiteral("it is larger than %1 bytes").arg(kMaxManifestBytes);
        return manifest;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.first().trimmed() != kManifestHeader) {
        manifest.problem = QStringLiteral("its first line is not \"%1\"").arg(kManifestHeader);
        return manifest;
    }
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const bool folder = line.endsWith(QLatin1Char('/'));
        const QString path = folder ? line.left(line.size() - 1) : line;
        const QString problem = pathProblem(path);
        if (!problem.isEmpty()) {
            manifest.problem = QStringLiteral("line %1 names %2: \"%3\"").arg(i + 1).arg(problem, line);
            return manifest;
        }
        (folder ? manifest.folders : manifest.files).append(path);
    }
    return manifest;
}

// Files first, then the folders that became empty (deepest first), then the
// manifest and the version and product folders when nothing else is left.
bool KdUninstaller::removeInstalled(const Manifest &manifest)
{
    bool complete = true;
    for (const QString &file : manifest.files)
        complete = removeInstalledFile(file) && complete;
    for (int i = manifest.folders.size() - 1; i >= 0; --i)
        complete = removeInstalledFolder(manifest.folders.at(i)) && complete;
    if (!complete) {
        m_out << "Kept " << manifestName() << ": not every installed file could be removed.\n";
        return false;
    }
    const QString manifestPath = m_installDir + QLatin1Char('/') + manifestName();
    if (!QFile::remove(manifestPath)) {
        m_out << "Could not remove " << manifestPath << '\n';
        return false;
    }
    removeFolderWhenEmpty(m_installDir);
    removeFolderWhenEmpty(QFileInfo(m_installDir).absolutePath());
    return true;
}

// The entry's folder, links resolved, lies inside the version folder: a link
// planted on the way never leads a removal elsewhere.
bool KdUninstaller::resolvesInside(const QString &relative) const
{
    const QString parent = QFileInfo(m_installDir + QLatin1Char('/') + relative).absolutePath();
    const QString canonical = QFileInfo(parent).canonicalFilePath();
    return !m_canonicalInstallDir.isEmpty() && !canonical.isEmpty()
        && (canonical == m_canonicalInstallDir || canonical.startsWith(m_canonicalInstallDir + QLatin1Char('/')));
}

bool KdUninstaller::removeInstalledFile(const QString &relative)
{
    const QString path = m_installDir + QLatin1Char('/') + relative;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;  // gone already
    if (!resolvesInside(relative)) {
        m_out << "Kept " << path << ": it lies outside " << m_installDir << " through a link\n";
        return true;
    }
    if (info.isSymLink() || !info.isFile()) {
        m_out << "Kept " << path << ": it is no longer the file that was installed\n";
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        m_out << "Could not remove " << path << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

bool KdUninstaller::removeInstalledFolder(const QString &relative)
{
    const QString path = m_installDir + QLatin1Char('/') + relative;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!resolvesInside(relative) || info.isSymLink() || !info.isDir()) {
        m_out << "Kept " << path << ": it is no longer the folder that was installed\n";
        return true;
    }
    const QStringList left = KdLinkRegedit::folderEntries(path);
    if (!left.isEmpty()) {
        m_out << "Kept the folder " << path << ", it holds " << left.join(QStringLiteral(", ")) << '\n';
        return true;
    }
    if (!QDir().rmdir(path)) {
        m_out << "Could not remove the empty folder " << path << '\n';
        return false;
    }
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
    if (KdLinkRegedit::recordsMenuLink(names)) {
        removed = removeFile(KdLinkRegedit::startLinkPath(names.startDir, names.startLink),
                             QStringLiteral("menu shortcut")) && removed;
    }
    if (!names.startDir.isEmpty())
        removeMenuFolderWhenEmpty(KdLinkRegedit::startDirPath(names.startDir));
    if (!names.invokeRegedit.isEmpty())
        removed = removeProtocol(names.invokeRegedit) && removed;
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

bool KdUninstaller::removeProtocol(const QString &scheme)
{
    bool removed = deleteKey(KdLinkRegedit::protocolKey(scheme));
    const QString handler = KdShortcut::schemeHandlerPath(scheme);
    if (!handler.isEmpty() && KdLinkRegedit::isTaken(handler)) {
        QString error;
        const bool handlerRemoved = reportStep(m_out, KdShortcut::removeSchemeHandler(scheme, &error),
                                               "Removed the URL handler ", "Could not remove the URL handler ",
                                               handler, error);
        removed = handlerRemoved && removed;
    }
    return removed;
}

bool KdUninstaller::deleteKey(const QString &key)
{
    if (!KdRegistry::keyExists(key))
        return true;
    QString error;
    return reportStep(m_out, KdRegistry::deleteKey(key, &error), "Deleted the registry key ",
                      "Could not delete the registry key ", key, error);
}
