#include "kdlinkregedit.h"

#include "kdpath.h"
#include "kdregistry.h"
#include "kdsafefile.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

// A path built here from a folder and names, in native separators.
QString joined(const QString &folder, const QString &name)
{
    return KdPath::toSeparators(folder + sep() + name, sep());
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void removeIfExists(const QString &path, const char *deleteText, const char *missingText)
{
    if (KdLinkRegedit::isTaken(path)) {
        // The log names a deletion only once it happened.
        QString error;
        if (KdSafeFile::remove(path, &error))
            qDebug() << deleteText << path;
        else
            qDebug() << "cannot " << deleteText << path << error;
    } else {
        qDebug() << missingText << path << " but not exists";
    }
}

// The reason of a failed step, on the line after the step's own.
void logReason(bool succeeded, const QString &error)
{
    if (!succeeded && !error.isEmpty())
        qDebug() << "  reason: " << error;
}

// The bytes of the files below `folder` in KiB, as the list of
// installed programs counts them; links are not followed.
quint32 installedKibibytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return quint32(qMin<qint64>(bytes / 1024, 0x7fffffff));
}

} // namespace

// The shortcut files and menu folders a registration removes or replaces,
// as they were before it: put back when the registration fails, so the
// earlier installation keeps its entries.
class KdLinkRegedit::ShortcutSnapshot
{
public:
    void keepFile(const QString &path)
    {
        if (path.isEmpty() || m_paths.contains(path))
            return;
        m_paths.append(path);
        keepMissingParents(path);
        File file;
        file.path = path;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            file.state = File::Link;
            file.linkTarget = info.symLinkTarget();
        } else if (info.isFile()) {
            QFile in(path);
            if (in.open(QIODevice::ReadOnly)) {
                file.state = File::Regular;
                file.bytes = in.readAll();
                file.permissions = in.permissions();
            } else {
                file.state = File::Unreadable;
            }
        }
        m_files.append(file);
    }

    void keepFolder(const QString &path)
    {
        if (path.isEmpty() || m_paths.contains(path))
            return;
        m_paths.append(path);
        (QFileInfo(path).isDir() ? m_folders : m_absentFolders).append(path);
    }

    void restore() const
    {
        for (const QString &folder : m_folders)
            QDir().mkpath(folder);
        for (const File &file : m_files) {
            if (file.state == File::Unreadable)
                continue;  // never touched by what failed: left as it is
            if (KdLinkRegedit::isTaken(file.path) && !KdSafeFile::remove(file.path)) {
                qDebug() << "cannot put back " << file.path;
                continue;
            }
            bool restored = true;
            if (file.state == File::Regular)
                restored = KdSafeFile::replace(file.path, file.bytes, file.permissions);
            else if (file.state == File::Link)
                restored = QFile::link(file.linkTarget, file.path);
            if (file.state != File::Absent)
                qDebug() << "put back " << file.path << restored;
        }
        // Deepest first, so a folder made inside another made one goes before it.
        QStringList absent = m_absentFolders;
        std::sort(absent.begin(), absent.end(),
                  [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &folder : qAsConst(absent)) {
            if (QDir(folder).exists() && KdLinkRegedit::folderEntries(folder).isEmpty())
                QDir().rmdir(folder);
        }
    }

private:
    // Folders on the way to `path` that are not there yet: what the failed
    // step made of them goes again.
    void keepMissingParents(const QString &path)
    {
        for (QString folder = QFileInfo(path).path(); !folder.isEmpty() && !QFileInfo::exists(folder);) {
            if (!m_absentFolders.contains(folder))
                m_absentFolders.append(folder);
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
    }

    struct File
    {
        enum State { Absent, Regular, Link, Unreadable } state = Absent;
        QString path;
        QByteArray bytes;
        QFile::Permissions permissions;
        QString linkTarget;
    };
    QStringList m_paths;
    QList<File> m_files;
    QStringList m_folders;
    QStringList m_absentFolders;
};

KdRegistrationNames KdRegistrationNames::fromConfig(const KdSetupConfig &config)
{
    return {config.regeditDir(), config.desktopLink(), config.startDir(), config.startLink(),
            config.appLauncher(), config.appName(), config.DisplayName(), config.DisplayVersion(),
            config.URLInfoAbout(), config.Publisher(), config.uninstall(), config.invokeRegedit(),
            config.appIcon(), config.categories(), config.startupWMClass(), config.comment(),
            config.chineseName(), config.uninstallQuietSwitch()};
}

KdLinkRegedit::KdLinkRegedit(const KdRegistrationNames &names, const QString &realPath,
                             const QString &replacedFolder)
    : m_names(names)
    , m_realPath(realPath)
    , m_replacedFolder(replacedFolder)
{
}

QString KdLinkRegedit::uninstallListRoot()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
}

QString KdLinkRegedit::legacyKeyName()
{
    return QStringLiteral("kdLive");
}

QString KdLinkRegedit::uninstallKey(const QString &regeditDir)
{
    return uninstallListRoot() + regeditDir;
}

QString KdLinkRegedit::protocolKey(const QString &scheme)
{
    return QStringLiteral("HKEY_CLASSES_ROOT\\") + scheme + QLatin1Char('\\');
}

QString KdLinkRegedit::defaultIconResource()
{
    return QStringLiteral(":/config/appIcon.png");
}

QString KdLinkRegedit::installerIconResource()
{
    // The maker's own artwork ("kdpack make --artwork") before the bundled one.
    for (const char *path : {":/artwork/app-icon@2x.png", ":/artwork/app-icon.png"}) {
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    }
    return QStringLiteral(":/icon/app-icon@2x.png");
}

QString KdLinkRegedit::commandKey(const QString &scheme)
{
    return protocolKey(scheme) + QStringLiteral("shell\\open\\command");
}

// The same rules as the configuration's, so that a name the installer
// wrote is also a name it accepts when reading it back.
bool KdLinkRegedit::isShortcutName(const QString &name)
{
    return KdSetupConfig::isPlainName(name) && name.endsWith(KdShortcut::suffix(), KdPath::caseSensitivity(sep()));
}

KdLinkRegedit::RecordedNames KdLinkRegedit::readNames(const QString &key)
{
    RecordedNames names;
    names.desktopLink = KdRegistry::value(key, QStringLiteral("desktopLink"), QString()).toString();
    names.startDir = KdRegistry::value(key, QStringLiteral("startDir"), QString()).toString();
    names.startLink = KdRegistry::value(key, QStringLiteral("startLink"), QString()).toString();
    names.invokeRegedit = KdRegistry::value(key, QStringLiteral("invokeRegedit")).toString();
    names.desktopId = KdRegistry::value(key, QStringLiteral("desktopId"), QString()).toString();
    names.installFolder = KdRegistry::value(key, QStringLiteral("InstallString"), QString()).toString();
    return names;
}

// The registry is outside input: a recorded name must not let a deletion
// reach beyond the desktop or programs folder, or another URL class.
KdLinkRegedit::RecordedNames KdLinkRegedit::checkedNames(const RecordedNames &names)
{
    RecordedNames checked = names;
    if (!names.desktopLink.isEmpty() && !isShortcutName(names.desktopLink)) {
        qDebug() << "refuse old desktop link name " << names.desktopLink << " it is no shortcut file name";
        checked.desktopLink.clear();
    }
    if (!names.startDir.isEmpty() && !KdSetupConfig::isPlainName(names.startDir)) {
        qDebug() << "refuse old start dir name " << names.startDir << " it is no folder name";
        checked.startDir.clear();
    }
    if (!names.startLink.isEmpty() && !isShortcutName(names.startLink)) {
        qDebug() << "refuse old start link name " << names.startLink << " it is no shortcut file name";
        checked.startLink.clear();
    }
    if (!names.invokeRegedit.isEmpty() && !KdShortcut::isSchemeName(names.invokeRegedit)) {
        qDebug() << "refuse old invoke regedit " << names.invokeRegedit << " it is no url scheme";
        checked.invokeRegedit.clear();
    }
    if (!names.desktopId.isEmpty() && !KdShortcut::isApplicationId(names.desktopId)) {
        qDebug() << "refuse old desktop id " << names.desktopId << " it is no desktop file id";
        checked.desktopId.clear();
    }
    return checked;
}

QString KdLinkRegedit::desktopLinkPath(const QString &desktopLink)
{
    if (KdShortcut::desktopSwitchedOff())
        return QString();
    return joined(KdShortcut::desktopFolder(), desktopLink);
}

bool KdLinkRegedit::makesDesktopLink()
{
    return !KdShortcut::desktopSwitchedOff();
}

QString KdLinkRegedit::startDirPath(const QString &startDir)
{
    return joined(KdShortcut::menuFolder(), startDir);
}

QString KdLinkRegedit::startLinkPath(const QString &startDir, const QString &startLink)
{
    if (startDir.isEmpty())
        return joined(KdShortcut::menuFolder(), startLink);
    return joined(startDirPath(startDir), startLink);
}

QStringList KdLinkRegedit::folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A link counts as taken even when it dangles: writing through it would
// create or overwrite its target instead of the shortcut.
bool KdLinkRegedit::isTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void KdLinkRegedit::removeDesktopLink(const QString &desktopLink)
{
    if (desktopLink.isEmpty() || !makesDesktopLink())
        return;
    removeIfExists(desktopLinkPath(desktopLink), "delet old desktop link ",
                   "ready to delete old desktop link ");
}

bool KdLinkRegedit::recordsMenuLink(const RecordedNames &names)
{
    if (names.startLink.isEmpty())
        return false;
    return !names.startDir.isEmpty()
        || (!names.desktopId.isEmpty() && names.startLink == names.desktopId + KdShortcut::suffix());
}

void KdLinkRegedit::removeStartLink(const RecordedNames &old)
{
    if (!recordsMenuLink(old))
        return;
    const QString &startDir = old.startDir;
    const QString &startLink = old.startLink;
    if (!startDir.isEmpty() && KdSafeFile::isLink(startDirPath(startDir))) {
        qDebug() << "old start dir " << startDirPath(startDir) << " is a link, nothing removed through it";
        return;
    }
    removeIfExists(startLinkPath(startDir, startLink),
                   "delet old start link ", "ready to delete old start link ");
}

void KdLinkRegedit::removeStartDirWhenEmpty(const QString &startDir)
{
    if (!startDir.isEmpty())
        removeFolderWhenEmpty(startDirPath(startDir));
}

// Other programs' entries in a menu folder keep it.
void KdLinkRegedit::removeFolderWhenEmpty(const QString &path)
{
    if (!QDir(path).exists()) {
        qDebug() << "ready to delete old start dir " << path << " but not exists";
        return;
    }
    const QStringList entries = folderEntries(path);
    if (!entries.isEmpty()) {
        qDebug() << path << " has other file, do not remove, has files is  " << entries;
        return;
    }
    qDebug() << "delet old start dir " << path;
    QDir().rmdir(path);
}

bool KdLinkRegedit::run(const char *signature) const
{
    // A plain name names exactly one entry below the uninstall list.
    const bool keyUsable = KdSetupConfig::isPlainName(m_names.regeditDir);
    RecordedNames old;
    QString oldKey;
    if (keyUsable)
        old = readOldRegistration(&oldKey);

    // The shortcuts are part of the installation: when one cannot be
    // written, the earlier ones are put back and nothing else changes.
    ShortcutSnapshot snapshot;
    keepShortcuts(old, &snapshot);
    removeOldLinks(old);
    const QString icon = installIcon();
    if (!createDesktopLink(icon) || !createStartLink(icon)) {
        qDebug() << signature << "a shortcut could not be written, the earlier shortcuts are put back";
        snapshot.restore();
        return false;
    }
    if (keyUsable) {
        if (!replaceUninstallKey(oldKey, signature)) {
            snapshot.restore();
            return false;
        }
    } else {
        qDebug() << signature << "regedit dir " << m_names.regeditDir
                 << " names no single key below the uninstall list, the earlier registration is not read or deleted";
        qDebug() << signature << "regedit dir " << m_names.regeditDir
                 << " names no single key below the uninstall list, the uninstall key is not written";
    }
    removeEarlierIcon(old);
    replaceProtocol(old, signature);
    removeEarlierPlaces(old);
    return true;
}

// Every file and menu folder the shortcut steps may remove or replace.
void KdLinkRegedit::keepShortcuts(const RecordedNames &old, ShortcutSnapshot *snapshot) const
{
    if (!old.desktopLink.isEmpty() && makesDesktopLink())
        snapshot->keepFile(desktopLinkPath(old.desktopLink));
    if (recordsMenuLink(old))
        snapshot->keepFile(startLinkPath(old.startDir, old.startLink));
    if (!old.startDir.isEmpty())
        snapshot->keepFolder(startDirPath(old.startDir));
    if (KdSetupConfig::isPlainName(m_names.desktopLink) && makesDesktopLink())
        snapshot->keepFile(desktopLinkPath(m_names.desktopLink + KdShortcut::suffix()));
    for (const QString &icon : KdShortcut::iconPaths(desktopId()))
        snapshot->keepFile(icon);
    const QString menuDir = KdShortcut::menuSubfolder(m_names.startDir);
    if (KdSetupConfig::isPlainName(m_names.startLink)) {
        snapshot->keepFolder(startDirPath(menuDir));
        snapshot->keepFile(startLinkPath(menuDir, KdShortcut::menuLinkName(m_names.startLink, desktopId())));
    }
}

// Once the registration stands: the earlier icon when the new one has
// another name.
void KdLinkRegedit::removeEarlierIcon(const RecordedNames &old) const
{
    if (!old.desktopId.isEmpty() && old.desktopId != desktopId()) {
        QString error;
        const bool removed = KdShortcut::removeIcon(old.desktopId, &error);
        qDebug() << "remove old icon " << old.desktopId << removed;
        logReason(removed, error);
    }
}

// Once the registration stands: what the earlier installation left where
// shortcuts went before (Windows: an elevated run's own account's folders).
void KdLinkRegedit::removeEarlierPlaces(const RecordedNames &old) const
{
    QString error;
    if (!removeFromEarlierPlaces(old, {old.installFolder, m_replacedFolder}, &error))
        logReason(false, error);
}

bool KdLinkRegedit::removeFromEarlierPlaces(const RecordedNames &names, const QStringList &productFolders,
                                            QString *error)
{
    QStringList folders;
    for (const QString &folder : productFolders) {
        // A drive's or the file system's root would make every shortcut the product's.
        if (!folder.isEmpty() && !QDir::isRelativePath(folder) && !QDir(folder).isRoot())
            folders.append(folder);
    }
    bool removed = true;
    if (!names.desktopLink.isEmpty()) {
        for (const QString &desktop : KdShortcut::earlierDesktopFolders())
            removed = removeEarlierLink(joined(desktop, names.desktopLink), folders, error) && removed;
    }
    for (const QString &menu : KdShortcut::earlierMenuFolders()) {
        const QString subfolder = names.startDir.isEmpty() ? QString() : joined(menu, names.startDir);
        if (!subfolder.isEmpty() && KdSafeFile::isLink(subfolder)) {
            qDebug() << "earlier start dir " << subfolder << " is a link, nothing removed through it";
            continue;
        }
        if (recordsMenuLink(names))
            removed = removeEarlierLink(joined(subfolder.isEmpty() ? menu : subfolder, names.startLink), folders,
                                        error) && removed;
        if (!subfolder.isEmpty() && QDir(subfolder).exists())
            removeFolderWhenEmpty(subfolder);
    }
    return removed;
}

// A shortcut of the recorded name in an earlier place is the product's only
// when it starts something of the product: a user's own one stays.
bool KdLinkRegedit::removeEarlierLink(const QString &path, const QStringList &productFolders, QString *error)
{
    // The entry's own presence: Qt 5 on Windows takes every ".lnk" name for a link.
    const QFileInfo info(path);
    if (!KdShortcut::isShortcutOrLink(info) && !info.exists())
        return true;
    const bool ours = std::any_of(productFolders.cbegin(), productFolders.cend(), [&path](const QString &folder) {
        return KdShortcut::linkTargetsInside(path, folder);
    });
    if (!ours) {
        qDebug() << "keep earlier link " << path << " it starts nothing inside " << productFolders;
        return true;
    }
    QString reason;
    if (!KdSafeFile::remove(path, &reason)) {
        qDebug() << "cannot delet earlier link " << path << reason;
        if (error && error->isEmpty())
            *error = QStringLiteral("cannot remove the shortcut %1: %2").arg(path, reason);
        return false;
    }
    qDebug() << "delet earlier link " << path;
    return true;
}

QString KdLinkRegedit::installDirectory() const
{
    return KdPath::toSeparators(KdPath::withTrailingSeparator(m_realPath, sep()), sep());
}

QString KdLinkRegedit::launcherPath() const
{
    return KdPath::toSeparators(installDirectory() + m_names.appLauncher, sep());
}

// <uninstall> may name a folder on the way ("tools/uninstall.exe"): one
// separator throughout, as the system writes paths.
QString KdLinkRegedit::uninstallerPath() const
{
    return KdPath::toSeparators(installDirectory() + m_names.uninstall, sep());
}

// A scheme the next installation could not read back would leave keys
// nobody deletes: such a name registers nothing.
QString KdLinkRegedit::usableScheme() const
{
    if (m_names.invokeRegedit.isEmpty() || KdShortcut::isSchemeName(m_names.invokeRegedit))
        return m_names.invokeRegedit;
    qDebug() << "invoke regedit " << m_names.invokeRegedit << " is no url scheme, not registered";
    return QString();
}

QString KdLinkRegedit::desktopId() const
{
    return KdShortcut::applicationId(m_names.URLInfoAbout, m_names.Publisher, m_names.regeditDir);
}

// The configured image, else the one compiled in for the product, else the
// installer's own: the product never appears without an icon.
QString KdLinkRegedit::iconSource() const
{
    if (!m_names.appIcon.isEmpty())
        return QStringLiteral(":/") + QString(m_names.appIcon).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo::exists(defaultIconResource()))
        return defaultIconResource();
    return installerIconResource();
}

// The icon's name for the shortcuts; empty when none could be installed.
QString KdLinkRegedit::installIcon() const
{
    const QString source = iconSource();
    QString name;
    QString error;
    const bool installed = KdShortcut::installIcon(source, desktopId(), &name, &error);
    qDebug() << "install icon " << source << " as " << desktopId() << installed;
    logReason(installed, error);
    return name;
}

KdShortcut::Entry KdLinkRegedit::shortcutEntry(const QString &name, const QString &icon) const
{
    KdShortcut::Entry entry;
    entry.target = launcherPath();
    entry.name = name;
    entry.chineseName = m_names.chineseName;
    entry.comment = m_names.comment.isEmpty()
        ? (m_names.DisplayName + QLatin1Char(' ') + m_names.DisplayVersion).trimmed() : m_names.comment;
    entry.icon = icon;
    entry.categories = m_names.categories.isEmpty() ? QStringLiteral("Utility;") : m_names.categories;
    if (!m_names.startupWMClass.isEmpty()) {
        entry.windowClass = m_names.startupWMClass;
    } else {
        // The main program's file name without its extension.
        const QString program = protocolName();
        const int dot = program.lastIndexOf(QLatin1Char('.'));
        entry.windowClass = dot > 0 ? program.left(dot) : program;
    }
    return entry;
}

QString KdLinkRegedit::protocolName() const
{
    return KdPath::fileName(m_names.appName, sep());
}

KdLinkRegedit::RecordedNames KdLinkRegedit::readOldRegistration(QString *oldKey) const
{
    *oldKey = uninstallKey(m_names.regeditDir);
    if (KdRegistry::value(*oldKey, QStringLiteral("desktopLink"), QString()).toString().isEmpty()) {
        const QString legacyKey = uninstallKey(legacyKeyName());
        qDebug() << *oldKey << " not exsits, so try " << legacyKey;
        *oldKey = legacyKey;
    }
    return checkedNames(readNames(*oldKey));
}

// The start link goes before its folder is tested for emptiness.
void KdLinkRegedit::removeOldLinks(const RecordedNames &old) const
{
    removeDesktopLink(old.desktopLink);
    removeStartLink(old);
    removeStartDirWhenEmpty(old.startDir);
}

bool KdLinkRegedit::createDesktopLink(const QString &icon) const
{
    if (!KdSetupConfig::isPlainName(m_names.desktopLink)) {
        qDebug() << "desktop link name " << m_names.desktopLink << " refused, no desktop link made";
        return true;
    }
    if (!makesDesktopLink()) {
        qDebug() << "desktop is switched off " << KdShortcut::desktopFolder() << " no desktop link made";
        return true;
    }
    QString error;
    // A fresh account may have no desktop folder yet; it is made where the
    // desktop looks for it.
    bool made = false;
    if (!KdShortcut::makeDesktopFolder(&made, &error)) {
        qDebug() << "no desktop folder for the desktop link: " << error;
        return false;
    }
    if (made)
        qDebug() << "desktop dir made " << KdShortcut::desktopFolder();
    const QString launcher = launcherPath();
    const QString linkPath = desktopLinkPath(m_names.desktopLink + KdShortcut::suffix());
    if (isTaken(linkPath))
        KdSafeFile::remove(linkPath);
    const bool linked = KdShortcut::create(shortcutEntry(m_names.desktopLink, icon), linkPath, &error);
    qDebug() << "link desktop link " << launcher << " to " << linkPath << linked;
    logReason(linked, error);
    return linked;
}

bool KdLinkRegedit::createStartLink(const QString &icon) const
{
    if ((!m_names.startDir.isEmpty() && !KdSetupConfig::isPlainName(m_names.startDir))
        || !KdSetupConfig::isPlainName(m_names.startLink)) {
        qDebug() << "start dir " << m_names.startDir << " or start link " << m_names.startLink
                 << " refused, no start link made";
        return true;
    }
    const QString programs = KdShortcut::menuFolder();
    const QString menuDir = KdShortcut::menuSubfolder(m_names.startDir);
    // A fresh Linux account may lack the applications folder that Windows
    // always has; the menu folder needs it as its parent.
    if (!QDir(programs).exists())
        qDebug() << "programs dir mkpath " << programs << QDir().mkpath(programs);
    const QString folder = startDirPath(menuDir);
    // A link in the menu folder's place would carry the shortcut elsewhere.
    if (!menuDir.isEmpty() && KdSafeFile::isLink(folder))
        qDebug() << "start dir is a link, replaced " << folder << QFile::remove(folder);
    if (!QDir(folder).exists())
        qDebug() << "start dir mkdir " << folder << QDir(programs).mkdir(menuDir);
    if (!QDir(folder).exists())
        return false;
    const QString launcher = launcherPath();
    const QString linkPath = startLinkPath(menuDir, KdShortcut::menuLinkName(m_names.startLink, desktopId()));
    if (isTaken(linkPath))
        KdSafeFile::remove(linkPath);
    QString error;
    const bool linked = KdShortcut::create(shortcutEntry(m_names.startLink, icon), linkPath, &error);
    qDebug() << "link start link " << launcher << " to " << linkPath << linked;
    logReason(linked, error);
    return linked;
}

// What the system's list of installed programs shows and runs: where the
// version lies, its icon, size and date, that it can only be removed, and a
// removal that asks nothing when the uninstaller has a switch for it.
void KdLinkRegedit::appendProgramListValues(const QString &key, QList<KdRegistry::Write> *values) const
{
    const QString installDir = installDirectory();
    const QString uninstaller = quoted(uninstallerPath());
    values->append({ key, QStringLiteral("InstallLocation"), KdPath::withoutTrailingSeparator(installDir, sep()) });
    values->append({ key, QStringLiteral("DisplayIcon"), KdPath::toSeparators(installDir + m_names.appName, sep()) });
    values->append({ key, QStringLiteral("EstimatedSize"), int(installedKibibytes(m_realPath)) });
    values->append({ key, QStringLiteral("InstallDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) });
    values->append({ key, QStringLiteral("NoModify"), 1 });
    values->append({ key, QStringLiteral("NoRepair"), 1 });
    if (!m_names.uninstall.isEmpty() && !m_names.uninstallQuietSwitch.isEmpty())
        values->append({ key, QStringLiteral("QuietUninstallString"),
                         uninstaller + QLatin1Char(' ') + m_names.uninstallQuietSwitch });
}

// The earlier key (the configured one or the legacy one) and the new values
// go in one save: a reinstallation ends with only the new values, and a
// failed save leaves the earlier entry whole.
bool KdLinkRegedit::replaceUninstallKey(const QString &oldKey, const char *signature) const
{
    const QString key = uninstallKey(m_names.regeditDir);
    const QString installDir = installDirectory();
    QList<KdRegistry::Write> values = {
        { key, QStringLiteral("desktopLink"), m_names.desktopLink + KdShortcut::suffix() },
        { key, QStringLiteral("startDir"), KdShortcut::menuSubfolder(m_names.startDir) },
        { key, QStringLiteral("startLink"), KdShortcut::menuLinkName(m_names.startLink, desktopId()) },
        { key, QStringLiteral("DisplayName"), m_names.DisplayName },
        { key, QStringLiteral("DisplayVersion"), m_names.DisplayVersion },
        { key, QStringLiteral("appVersion"), m_names.DisplayVersion },
        { key, QStringLiteral("URLInfoAbout"), m_names.URLInfoAbout },
        { key, QStringLiteral("Publisher"), m_names.Publisher },
        { key, QStringLiteral("InstallString"), installDir },
        { key, QStringLiteral("UninstallString"), quoted(uninstallerPath()) },
    };
    if (!usableScheme().isEmpty())
        values.append({ key, QStringLiteral("invokeRegedit"), m_names.invokeRegedit });
    values.append({ key, QStringLiteral("desktopId"), desktopId() });
    appendProgramListValues(key, &values);
    qDebug() << "delRedegit " << key;
    QString error;
    if (!KdRegistry::replaceKeys({oldKey}, values, &error)) {
        qDebug() << signature << " write uninstall key fail " << key;
        logReason(false, error);
        return false;
    }
    qDebug() << signature << " write invoke regedit";
    return true;
}

void KdLinkRegedit::replaceProtocol(const RecordedNames &old, const char *signature) const
{
    const QString &oldScheme = old.invokeRegedit;
    const QString scheme = usableScheme();
    QStringList removed;
    if (!oldScheme.isEmpty()) {
        qDebug() << "delete invoke app regedit";
        removed.append(protocolKey(oldScheme));
        QString error;
        if (!KdShortcut::removeSchemeHandler(old.desktopId, oldScheme, &error))
            qDebug() << "remove scheme handler fail " << error;
    }
    QString error;
    if (scheme.isEmpty()) {
        if (!removed.isEmpty() && !KdRegistry::replaceKeys(removed, {}, &error)) {
            qDebug() << "delete invoke app regedit fail " << removed;
            logReason(false, error);
        }
        qDebug() << "invoke regedit is empty";
        return;
    }
    const QString key = protocolKey(scheme);
    const QString command = commandKey(scheme);
    const QString launcher = launcherPath();
    qDebug() << "write invoke app Regidet " << key;
    qDebug() << signature << " write " << command;
    const bool written = KdRegistry::replaceKeys(removed, {
        { key, QStringLiteral("."), QStringLiteral("open ") + protocolName() },
        { key, QStringLiteral("URL Protocol"), QString() },
        { command, QStringLiteral("."), quoted(launcher) + QLatin1Char(' ') + quoted(QStringLiteral("%1")) },
    }, &error);
    if (!written) {
        qDebug() << "write invoke app Regidet fail " << key;
        logReason(false, error);
    }
    error.clear();
    const bool registered = KdShortcut::registerSchemeHandler(desktopId(), scheme, launcher, &error);
    qDebug() << "register scheme handler " << scheme << registered;
    logReason(registered, error);
}
