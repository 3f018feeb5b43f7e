#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace KdTest {

class HomeOverride;
class SystemFolders;

// A private home for one scenario. On Linux HOME and the XDG folders point
// into a temporary directory while the object lives, so the registry hives,
// the desktop and the menu folder are all fresh and all inside it.
//
// Windows keeps one registry, desktop and start menu per user, shared with
// every other program: there the scenario works in the real ones, but only on
// what it owns, the top-level entries `ownNames` of the desktop and of the
// programs folder, the registry keys `ownKeys` (abbreviated as in
// registryDump()) and the values it writes at the uninstall list's root. The
// home is not valid while any of them exists, and removes them when it goes.
// The files of the home itself ("H/") lie in a temporary directory on both.
// Run as root on Linux, the menu folder is the machine's
// (/usr/local/share/applications), made private and fresh for the scenario.
class ScratchHome
{
public:
    explicit ScratchHome(const QStringList &ownNames = QStringList(), const QStringList &ownKeys = QStringList());
    ~ScratchHome();

    bool isValid() const;
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString desktop() const;
    QString programs() const;

    // The environment a child process needs to see this home.
    QProcessEnvironment environment() const;

    // The desktop and applications folders a desktop session has (Windows
    // always has them).
    bool makeStandardFolders() const;

    // Writes a file below the home (tokens as in snapshot()), making folders;
    // "LINK->TARGET" makes LINK a symbolic link to TARGET instead (Linux only).
    bool writeFile(const QString &relative, const QByteArray &data = QByteArrayLiteral("old"));
    QByteArray readFile(const QString &relative) const;
    // The absolute path of an entry written in snapshot() notation.
    QString pathOf(const QString &relative) const;

    // Every file below the home except the registry hives, and every folder
    // below the applications folder (with a trailing '/'), sorted; written
    // relative to the home with "D/" for the desktop and "P/" for the
    // applications folder, "H/" for the rest. On Windows the desktop and the
    // programs folder show only the owned entries, and a file writeFile()
    // placed outside the three folders shows as it was written.
    QStringList snapshot() const;

    // Registry contents as lines "KEY|name=value", with "U" standing for the
    // uninstall list and "HKCR" for HKEY_CLASSES_ROOT, in sortedByKey() order.
    // On Windows only the owned keys and the values at the uninstall list's root.
    QStringList registryDump() const;
    // Writes "KEY|name=value" lines (abbreviated keys).
    bool writeRegistry(const QStringList &lines);

    // $H, $D, $P replaced by the absolute home, desktop and applications folders.
    QString expand(QString text) const;
    QStringList expand(const QStringList &texts) const;

private:
    QString relative(const QString &absolute) const;
    bool isOwned(const QString &topLevelName) const;
    QStringList ownedEntries(const QString &folder, const QString &token, bool listFolders) const;
#ifdef Q_OS_WIN
    void removeOwned();
#endif

    QTemporaryDir m_dir;
    std::unique_ptr<HomeOverride> m_homeOverride;
#ifdef Q_OS_LINUX
    std::unique_ptr<SystemFolders> m_systemFolders;
#endif
    QStringList m_ownNames;
    QStringList m_ownKeys;
    QStringList m_written;          // writeFile()'s specs, in order
    QStringList m_rootValues;       // value names written at the uninstall list's root
    bool m_clean = true;            // nothing owned existed at the start
};

// The whole registry in ScratchHome::registryDump()'s notation, and writing
// lines of it: for a registry of the test's own (Linux).
QStringList registryDump();
bool writeRegistry(const QStringList &lines);
QString fullKeyPath(const QString &abbreviated);
// Lines in the dump's order: sorted by key, value order kept (on Windows,
// whose registry keeps an order of its own, sorted by value name).
QStringList sortedByKey(const QStringList &lines);

// Removes what a registration under these names made (uninstall key,
// desktop and start-menu shortcuts, the menu entry and icon named by the
// recorded desktop id, the menu folder when empty, the URL protocol's key):
// the tests that register in the system's registry and folders leave them as
// they found them. Run as root on Linux such a test keeps the machine's menu
// and icon folders private (SystemFolders) instead.
void removeRegistration(const QString &regeditDir, const QString &desktopLink, const QString &startDir,
                        const QString &startLink, const QString &scheme = QString());

} // namespace KdTest
