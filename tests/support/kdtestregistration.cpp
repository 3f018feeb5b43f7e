/*
 * Gives a test its own home, desktop, menu folder and registry contents, and turns them into
 * sorted lines that can be compared. On Linux ScratchHome redirects the home for as long as it
 * lives; on Windows it works in the real folders and registry, so it first checks that nothing it
 * owns exists and its destructor removes only that. writeFile() and writeRegistry() note what they
 * wrote, which the Windows cleanup relies on. Paths and keys pass through short notations, with
 * pathOf() and relative() converting the one, fullKeyPath() and abbreviated() the other.
 */
#include "kdtestregistration.h"

#include "kdtestfiles.h"
#include "kdtestsandbox.h"

#include "kdlinkregedit.h"
#include "kdregistry.h"
#include "kdshortcut.h"
#include "kdsystem.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace KdTest {

namespace {

const QString kUninstallList =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

// Reverses fullKeyPath(): the key Foo in the uninstall list becomes "U\Foo". The list itself is
// matched apart from its subkeys, so that a neighbouring key whose name merely begins with
// "Uninstall" is not shortened.
QString abbreviated(const QString &keyPath)
{
    if (keyPath.compare(kUninstallList, Qt::CaseInsensitive) == 0)
        return QStringLiteral("U");
    if (keyPath.startsWith(kUninstallList + QLatin1Char('\\'), Qt::CaseInsensitive))
        return QStringLiteral("U") + keyPath.mid(kUninstallList.size());
    if (keyPath.startsWith(kClassesRoot, Qt::CaseInsensitive))
        return QStringLiteral("HKCR") + keyPath.mid(kClassesRoot.size());
    return keyPath;
}

void dumpValues(const QString &keyPath, QStringList *lines)
{
    for (const QString &name : KdRegistry::valueNames(keyPath)) {
        // An Int prints as eight hex digits: 1 gives dword:00000001 and, through quint32, -1 gives
        // dword:ffffffff.
        const QVariant value = KdRegistry::value(keyPath, name);
        // A DWORD as regedit exports it, so a string "1" and a DWORD 1 differ.
        const QString text = value.userType() == QMetaType::Int
            ? QStringLiteral("dword:%1").arg(quint32(value.toInt()), 8, 16, QLatin1Char('0'))
            : value.toString();
        lines->append(abbreviated(keyPath) + QLatin1Char('|') + name + QLatin1Char('=') + text);
    }
}

void dumpKey(const QString &keyPath, QStringList *lines)
{
    dumpValues(keyPath, lines);
    for (const QString &child : KdRegistry::childKeys(keyPath))
        dumpKey(keyPath + QLatin1Char('\\') + child, lines);
}

// A line without a bar counts as a key as a whole, since left(-1) returns the entire string.
QString keyOf(const QString &line)
{
    return line.left(line.indexOf(QLatin1Char('|')));
}


#ifdef Q_OS_WIN
bool isBelow(const QString &path, const QString &folder)
{
    // The slash leaves out the folder itself and neighbours whose names begin the same way.
    return path.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

// KdRegistry deletes keys only; a value the test wrote at the root of the
// uninstall list goes through the registry's own call, in the view a 32-bit
// program sees.
void deleteRootValue(const QString &name)
{
    HKEY key = nullptr;
    // The hive is passed as a handle, so its name has to come off the path.
    const QString subKey = kUninstallList.mid(QStringLiteral("HKEY_LOCAL_MACHINE\\").size());
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t *>(subKey.utf16()), 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, reinterpret_cast<const wchar_t *>(name.utf16()));
    RegCloseKey(key);
}
#endif

} // namespace

ScratchHome::ScratchHome(const QStringList &ownNames, const QStringList &ownKeys)
    : m_ownNames(ownNames)
    , m_ownKeys(ownKeys)
{
#ifdef Q_OS_WIN
    QDir().mkpath(home());
    // This includes every value at the uninstall list's root, whoever wrote it, so a single stray
    // one there makes the home invalid.
    QStringList found = registryDump();
    for (const QString &folder : {desktop(), programs()}) {
        for (const QString &name : ownNames) {
            if (isPresent(folder + QLatin1Char('/') + name))
                found.append(folder + QLatin1Char('/') + name);
        }
    }
    m_clean = found.isEmpty();
    if (!m_clean)
        qWarning() << "ScratchHome: left from elsewhere, not touched:" << found;
#else
    QDir().mkpath(home());
    m_homeOverride = std::make_unique<HomeOverride>(home());
    m_systemFolders = std::make_unique<SystemFolders>();
#endif
}

ScratchHome::~ScratchHome()
{
#ifdef Q_OS_WIN
    // When something was there before, it belongs to someone else, and removing by name would
    // delete it.
    if (m_clean)
        removeOwned();
#endif
}

bool ScratchHome::isValid() const
{
#ifndef Q_OS_WIN
    if (!m_systemFolders->isValid())
        return false;
#endif
    return m_dir.isValid() && m_clean;
}

QString ScratchHome::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}

QString ScratchHome::desktop() const
{
#ifdef Q_OS_WIN
    // Where the engine puts shortcuts.
    return KdShortcut::desktopFolder();
#else
    return home() + QStringLiteral("/Desktop");
#endif
}

QString ScratchHome::programs() const
{
#ifdef Q_OS_WIN
    return KdShortcut::menuFolder();
#else
    return KdShortcut::menuFolder();
#endif
}

QProcessEnvironment ScratchHome::environment() const
{
#ifdef Q_OS_WIN
    return QProcessEnvironment::systemEnvironment();
#else
    return homeEnvironment(home());
#endif
}

bool ScratchHome::makeStandardFolders() const
{
    return QDir().mkpath(desktop()) && QDir().mkpath(programs());
}

bool ScratchHome::writeFile(const QString &relativePath, const QByteArray &data)
{
    // Noted before the attempt, so the Windows cleanup also covers a write that failed halfway.
    m_written.append(relativePath);
    // "H/a->H/b" has its arrow at 3, so the link is "H/a" and the target, from 5 on, "H/b". Both
    // become absolute paths.
    const int arrow = relativePath.indexOf(QLatin1String("->"));
    if (arrow < 0)
        return createEntry(pathOf(relativePath), QString(), data);
    return createEntry(pathOf(relativePath.left(arrow)), pathOf(relativePath.mid(arrow + 2)), data);
}

QByteArray ScratchHome::readFile(const QString &relativePath) const
{
    QFile file(pathOf(relativePath));
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ScratchHome::isOwned(const QString &topLevelName) const
{
    return m_ownNames.contains(topLevelName, Qt::CaseInsensitive);
}

// The owned entries of the folder in snapshot() notation: files, and with
// listFolders the folders too.
QStringList ScratchHome::ownedEntries(const QString &folder, const QString &token, bool listFolders) const
{
    QStringList entries;
    const QFileInfoList top = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                         | QDir::System);
    for (const QFileInfo &info : top) {
        if (!isOwned(info.fileName()))
            continue;
        if (!info.isDir()) {
            entries.append(token + info.fileName());
            continue;
        }
        if (listFolders)
            entries.append(token + info.fileName() + QLatin1Char('/'));
        QDirIterator it(info.filePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Swaps the folder for its token: with "D/", App/a.txt below the desktop becomes
            // "D/App/a.txt".
            const QString name = token + path.mid(folder.size() + 1);
            if (!it.fileInfo().isDir())
                entries.append(name);
            else if (listFolders)
                entries.append(name + QLatin1Char('/'));
        }
    }
    return entries;
}

QStringList ScratchHome::snapshot() const
{
    const QString registry = home() + QStringLiteral("/.config/installer-registry/");
    QStringList entries;
    QStringList roots{home()};
#ifndef Q_OS_WIN
    // Run as root the menu folder is the machine's, outside the home. (On
    // Windows it always is, and only what the test owns there counts: below.)
    if (!programs().startsWith(home() + QLatin1Char('/')))
        roots.append(programs());
#endif
    for (const QString &root : qAsConst(roots)) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // The desktop database's cache and the user's default handlers
            // belong to the desktop's tools.
            if (path.startsWith(registry) || info.fileName() == QLatin1String("mimeinfo.cache")
                || info.fileName() == QLatin1String("mimeapps.list"))
                continue;
            // isDir() follows links, so a link to a folder has to be ruled out here to be listed
            // as an entry of its own. Real folders show only below the menu folder; an empty one
            // elsewhere leaves no trace in the snapshot.
            if (info.isDir() && !info.isSymbolicLink()) {
                if (path.startsWith(programs() + QLatin1Char('/')))
                    entries.append(relative(path) + QLatin1Char('/'));
                continue;
            }
            entries.append(relative(path));
        }
    }
#ifdef Q_OS_WIN
    // Folders are listed for the programs folder only, the same rule as in the loop above.
    entries += ownedEntries(desktop(), QStringLiteral("D/"), false);
    entries += ownedEntries(programs(), QStringLiteral("P/"), true);
    // pathOf() resolves "..", so "H/../x" is seen to lie outside the home and is listed as it was
    // written. The contains() check keeps a file written twice from showing twice.
    for (const QString &written : m_written) {
        const QString path = pathOf(written);
        if (!isBelow(path, home()) && !isBelow(path, desktop()) && !isBelow(path, programs())
                && isPresent(path) && !entries.contains(written))
            entries.append(written);
    }
#endif
    entries.sort();
    return entries;
}

#ifdef Q_OS_WIN
void ScratchHome::removeOwned()
{
    for (const QString &folder : {desktop(), programs()}) {
        for (const QString &name : qAsConst(m_ownNames)) {
            const QString path = folder + QLatin1Char('/') + name;
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    for (const QString &written : qAsConst(m_written)) {
        const QString path = pathOf(written);
        // Files in the home are left to the temporary directory, which deletes itself with its
        // contents.
        if (!isBelow(path, home()))
            QFile::remove(path);
    }
    for (const QString &key : qAsConst(m_ownKeys))
        KdRegistry::deleteKey(fullKeyPath(key));
    for (const QString &name : qAsConst(m_rootValues))
        deleteRootValue(name);
}
#endif

QStringList ScratchHome::registryDump() const
{
#ifdef Q_OS_WIN
    QStringList lines;
    // Only the values here, not the subkeys: those hold the entries of every other installed
    // program.
    dumpValues(kUninstallList, &lines);
    for (const QString &key : m_ownKeys)
        dumpKey(fullKeyPath(key), &lines);
    return sortedByKey(lines);
#else
    // The namespace is needed: the bare name would find this method again and recurse without end.
    return KdTest::registryDump();
#endif
}

bool ScratchHome::writeRegistry(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString key = line.left(line.indexOf(QLatin1Char('|')));
        // For "U|Foo=1" the part after the bar is "Foo=1" and the name noted is "Foo".
        // removeOwned() deletes these values one by one, as they belong to no owned key.
        if (key == QLatin1String("U"))
            m_rootValues.append(line.mid(key.size() + 1).section(QLatin1Char('='), 0, 0));
#ifdef Q_OS_WIN
        else if (!m_ownKeys.contains(key.section(QLatin1Char('\\'), 0, 1), Qt::CaseInsensitive))
            return false;  // the system's registry: only keys the scenario owns
#endif
    }
    return KdTest::writeRegistry(lines);
}

QString ScratchHome::expand(QString text) const
{
    text.replace(QLatin1String("$D"), desktop());
    text.replace(QLatin1String("$P"), programs());
    text.replace(QLatin1String("$H"), home());
    return text;
}

QStringList ScratchHome::expand(const QStringList &texts) const
{
    QStringList expanded;
    for (const QString &text : texts)
        expanded.append(expand(text));
    return expanded;
}

QString ScratchHome::relative(const QString &absolutePath) const
{
    // The desktop, and often the menu folder, lie inside the home, so they are tried before "H/".
    // Any other path must be below the home, because its length is cut off unchecked.
    if (absolutePath.startsWith(programs() + QLatin1Char('/')))
        return QStringLiteral("P/") + absolutePath.mid(programs().size() + 1);
    if (absolutePath.startsWith(desktop() + QLatin1Char('/')))
        return QStringLiteral("D/") + absolutePath.mid(desktop().size() + 1);
    return QStringLiteral("H/") + absolutePath.mid(home().size() + 1);
}

QString ScratchHome::pathOf(const QString &relativePath) const
{
    // Drops the two-character token. Whatever does not start with "P/" or "D/" is taken as lying
    // in the home, and loses its first two characters as well.
    const QString rest = relativePath.mid(2);
    if (relativePath.startsWith(QLatin1String("P/")))
        return QDir::cleanPath(programs() + QLatin1Char('/') + rest);
    if (relativePath.startsWith(QLatin1String("D/")))
        return QDir::cleanPath(desktop() + QLatin1Char('/') + rest);
    return QDir::cleanPath(home() + QLatin1Char('/') + rest);
}

QString fullKeyPath(const QString &abbreviatedPath)
{
    // The backslash is part of the test so that other keys beginning with U are left as they are.
    if (abbreviatedPath == QLatin1String("U") || abbreviatedPath.startsWith(QLatin1String("U\\")))
        return kUninstallList + abbreviatedPath.mid(1);
    if (abbreviatedPath.startsWith(QLatin1String("HKCR")))
        return kClassesRoot + abbreviatedPath.mid(4);
    return abbreviatedPath;
}

QStringList registryDump()
{
    QStringList lines;
    dumpKey(QStringLiteral("HKEY_LOCAL_MACHINE"), &lines);
    dumpKey(kClassesRoot, &lines);
    return sortedByKey(lines);
}

bool writeRegistry(const QStringList &lines)
{
    for (const QString &line : lines) {
        const int bar = line.indexOf(QLatin1Char('|'));
        // The first '=' after the bar ends the name, so a value may contain more of them:
        // "K|a=b=c" sets a to "b=c". Text such as "dword:00000001" is handed on as it stands.
        const int equals = line.indexOf(QLatin1Char('='), bar);
        // Lines before a malformed one have already been written and stay.
        if (bar < 0 || equals < 0)
            return false;
        if (!KdRegistry::setValue(fullKeyPath(line.left(bar)), line.mid(bar + 1, equals - bar - 1),
                                  line.mid(equals + 1)))
            return false;
    }
    return true;
}

QStringList sortedByKey(const QStringList &lines)
{
    QStringList sorted = lines;
    // Compares keys rather than whole lines: '\' sorts before '|', so whole lines would put
    // "U\A|x=1" ahead of "U|x=1", while by key the parent comes first. Being stable, the sort
    // leaves the values of one key in their order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
#ifdef Q_OS_WIN
        // The system's registry lists values in an order of its own.
        if (keyOf(a) == keyOf(b))
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
#endif
        return keyOf(a) < keyOf(b);
    });
    return sorted;
}


// Each empty argument skips its own part. The order matters: the names recorded in the uninstall
// key are read before the key is deleted, and the shortcut goes before the folder that holds it.
void removeRegistration(const QString &regeditDir, const QString &desktopLink, const QString &startDir,
                        const QString &startLink, const QString &scheme)
{
    QString desktopId;
    if (!regeditDir.isEmpty()) {
        // The menu entry and icon named by the desktop id the key records.
        const KdLinkRegedit::RecordedNames recorded =
            KdLinkRegedit::checkedNames(KdLinkRegedit::readNames(KdLinkRegedit::uninstallKey(regeditDir)));
        // Only an entry recorded without a menu folder is removed here; one inside a folder is
        // found through startDir and startLink below.
        if (KdLinkRegedit::recordsMenuLink(recorded) && recorded.startDir.isEmpty())
            QFile::remove(KdLinkRegedit::startLinkPath(QString(), recorded.startLink));
        // Kept beyond this block for removeSchemeHandler() at the end; it stays empty when no
        // regeditDir is given.
        desktopId = recorded.desktopId;
        if (!recorded.desktopId.isEmpty())
            KdShortcut::removeIcon(recorded.desktopId);
        KdRegistry::deleteKey(KdLinkRegedit::uninstallKey(regeditDir));
    }
    if (!desktopLink.isEmpty())
        QFile::remove(KdLinkRegedit::desktopLinkPath(desktopLink + KdShortcut::suffix()));
    if (!startLink.isEmpty())
        QFile::remove(KdLinkRegedit::startLinkPath(startDir, startLink + KdShortcut::suffix()));
    // rmdir() removes only an empty folder, so one that holds anything else stays.
    if (!startDir.isEmpty())
        QDir().rmdir(KdLinkRegedit::startDirPath(startDir));
    if (!scheme.isEmpty()) {
        KdRegistry::deleteKey(KdLinkRegedit::protocolKey(scheme));
        KdShortcut::removeSchemeHandler(desktopId, scheme);
    }
}

} // namespace KdTest
