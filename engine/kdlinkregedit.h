#pragma once

#include "kdshortcut.h"

#include <QList>
#include <QString>
#include <QStringList>

class KdSetupConfig;
namespace KdRegistry {
struct Write;
}

// The configured names an installation registers itself under.
struct KdRegistrationNames
{
    QString regeditDir;
    QString desktopLink;
    QString startDir;
    QString startLink;
    QString appLauncher;
    QString appName;
    QString DisplayName;
    QString DisplayVersion;
    QString URLInfoAbout;
    QString Publisher;
    QString uninstall;
    QString invokeRegedit;
    // How the desktop shows the product; empty ones take their defaults.
    QString appIcon;
    QString categories;
    QString startupWMClass;
    QString comment;
    QString chineseName;
    QString uninstallQuietSwitch;

    static KdRegistrationNames fromConfig(const KdSetupConfig &config);
};

// Replaces what an earlier installation registered (shortcuts, start-menu
// folder, uninstall key, URL protocol) with the registration of the
// installation unpacked into `realPath`. The shortcuts come first: the
// earlier ones are replaced by the new ones, and when one cannot be written
// (or then the uninstall entry cannot be saved) the earlier shortcuts are put
// back and the registration fails. The new uninstall entry is saved in the
// same write of the registry that drops the earlier one. The URL protocol
// and the removal of shortcuts left in other places follow; their outcomes
// are logged and cannot fail the installation.
class KdLinkRegedit
{
public:
    // `replacedFolder`: what the run removes earlier versions from
    // (KdInstallFolders::removal); shortcuts an earlier installation left in
    // other places that start something inside it, or inside the folder the
    // earlier registration recorded, are the product's.
    KdLinkRegedit(const KdRegistrationNames &names, const QString &realPath,
                  const QString &replacedFolder = QString());

    // Runs every step in order; `signature` is the caller's function
    // signature, logged where the registration names its function. False
    // when a shortcut could not be written or the uninstall entry could not
    // be saved: the earlier shortcuts and entry are as they were then.
    bool run(const char *signature) const;

    // Shared with the uninstaller, which undoes what run() wrote.
    static QString uninstallListRoot();
    static QString legacyKeyName();
    static QString uninstallKey(const QString &regeditDir);
    static QString protocolKey(const QString &scheme);
    // The icon compiled in when the configuration names none, and the
    // installer's own one when no icon was compiled in.
    static QString defaultIconResource();
    static QString installerIconResource();
    static QString commandKey(const QString &scheme);

    // A plain name (KdSetupConfig::isPlainName) with the platform's
    // shortcut suffix. Uninstall key names are plain names too, so the list's
    // root is never written into or deleted; schemes follow
    // KdShortcut::isSchemeName.
    static bool isShortcutName(const QString &name);

    // Names a registration recorded in its uninstall key, checked before
    // anything built from them is deleted: a refused name is logged and
    // emptied.
    struct RecordedNames
    {
        QString desktopLink;
        QString startDir;
        QString startLink;
        QString invokeRegedit;
        QString desktopId;  // names the icon and the menu entry (Linux)
        QString installFolder;  // InstallString: the folder the shortcuts start into
    };
    static RecordedNames readNames(const QString &key);
    static RecordedNames checkedNames(const RecordedNames &names);
    // Whether the names record a menu shortcut: one in a menu folder, or
    // one named by the recorded desktop id directly in the menu folder.
    static bool recordsMenuLink(const RecordedNames &names);

    // Where the shortcuts and the menu folder of recorded names lie.
    // Empty when the desktop is switched off (KdShortcut::desktopSwitchedOff).
    static QString desktopLinkPath(const QString &desktopLink);
    // False when the desktop is switched off: no desktop link is written,
    // and none recorded by an earlier installation is removed.
    static bool makesDesktopLink();
    static QString startDirPath(const QString &startDir);
    static QString startLinkPath(const QString &startDir, const QString &startLink);
    // Removes the shortcuts of recorded names from the places earlier
    // installations put them (KdShortcut::earlierDesktopFolders,
    // earlierMenuFolders), each only when it starts something inside one of
    // `productFolders` (a user's own shortcut of the same name stays), and
    // the menu folder there when that leaves it empty. Logged; false with
    // *error naming the first shortcut that could not be removed.
    static bool removeFromEarlierPlaces(const RecordedNames &names, const QStringList &productFolders,
                                        QString *error = nullptr);
    // Every entry of a folder, hidden ones included.
    static QStringList folderEntries(const QString &path);
    // A path holding a file, folder or link (even a dangling one).
    static bool isTaken(const QString &path);

private:
    class ShortcutSnapshot;

    static void removeDesktopLink(const QString &desktopLink);
    static void removeStartLink(const RecordedNames &old);
    static void removeStartDirWhenEmpty(const QString &startDir);
    static void removeFolderWhenEmpty(const QString &path);
    static bool removeEarlierLink(const QString &path, const QStringList &productFolders, QString *error);

    QString installDirectory() const;
    QString launcherPath() const;
    QString uninstallerPath() const;
    QString protocolName() const;
    QString usableScheme() const;
    QString desktopId() const;
    QString iconSource() const;
    QString installIcon() const;
    KdShortcut::Entry shortcutEntry(const QString &name, const QString &icon) const;

    RecordedNames readOldRegistration(QString *oldKey) const;
    void keepShortcuts(const RecordedNames &old, ShortcutSnapshot *snapshot) const;
    void removeOldLinks(const RecordedNames &old) const;
    void removeEarlierIcon(const RecordedNames &old) const;
    void removeEarlierPlaces(const RecordedNames &old) const;
    bool createDesktopLink(const QString &icon) const;
    bool createStartLink(const QString &icon) const;
    bool replaceUninstallKey(const QString &oldKey, const char *signature) const;
    void appendProgramListValues(const QString &key, QList<KdRegistry::Write> *values) const;
    void replaceProtocol(const RecordedNames &old, const char *signature) const;

    KdRegistrationNames m_names;
    QString m_realPath;
    QString m_replacedFolder;
};
