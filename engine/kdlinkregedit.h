#pragma once

#include <QString>
#include <QStringList>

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
};

// Replaces what an earlier installation registered (shortcuts, start-menu
// folder, uninstall key, URL protocol) with the registration of the
// installation unpacked into `realPath`. No step can fail the installation:
// each outcome is logged and the next step runs.
class KdLinkRegedit
{
public:
    KdLinkRegedit(const KdRegistrationNames &names, const QString &realPath);

    // Runs every step in order; `signature` is the caller's function
    // signature, logged where the registration names its function.
    void run(const char *signature) const;

    // Shared with the uninstaller, which undoes what run() wrote.
    static QString uninstallListRoot();
    static QString legacyKeyName();
    static QString uninstallKey(const QString &regeditDir);
    static QString protocolKey(const QString &scheme);
    static QString commandKey(const QString &scheme);

    // A key name that names exactly one entry below the uninstall list, so
    // the list's root is never written into or deleted.
    static bool isUninstallKeyName(const QString &regeditDir);
    // One path component: nothing built from it leaves its folder.
    static bool isPlainName(const QString &name);
    // A plain name with the platform's shortcut suffix.
    static bool isShortcutName(const QString &name);
    // A URL scheme: a letter, then letters, digits, '+', '-' or '.'.
    static bool isSchemeName(const QString &scheme);

    // Names a registration recorded in its uninstall key, checked before
    // anything built from them is deleted: a refused name is logged and
    // emptied.
    struct RecordedNames
    {
        QString desktopLink;
        QString startDir;
        QString startLink;
        QString invokeRegedit;
    };
    static RecordedNames readNames(const QString &key);
    static RecordedNames checkedNames(const RecordedNames &names);

    // Where the shortcuts and the menu folder of recorded names lie.
    static QString desktopLinkPath(const QString &desktopLink);
    static QString startDirPath(const QString &startDir);
    static QString startLinkPath(const QString &startDir, const QString &startLink);
    // Every entry of a folder, hidden ones included.
    static QStringList folderEntries(const QString &path);
    // A path holding a file, folder or link (even a dangling one).
    static bool isTaken(const QString &path);

private:
    static void removeDesktopLink(const QString &desktopLink);
    static void removeStartLink(const QString &startDir, const QString &startLink);
    static void removeStartDirWhenEmpty(const QString &startDir);
    static void removeProtocol(const QString &scheme);

    QString installDirectory() const;
    QString launcherPath() const;
    QString protocolName() const;
    QString usableScheme() const;

    RecordedNames readOldRegistration(QString *oldKey) const;
    void removeOldRegistration(const RecordedNames &old, const QString &oldKey) const;
    void createDesktopLink() const;
    void createStartLink() const;
    void writeUninstallKey(const char *signature) const;
    void registerProtocol(const char *signature) const;

    KdRegistrationNames m_names;
    QString m_realPath;
};
