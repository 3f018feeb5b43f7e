#pragma once

#include <QObject>
#include <QString>

#include <memory>

class KdSetupConfigPrivate;

// Read-only view of the install configuration: one getter per setting of the
// first <execApp> element under the <config> root. The file is read once, in
// the constructor; a missing file, a parse error or a missing setting all
// read as empty strings.
class KdSetupConfig : public QObject
{
    Q_OBJECT

public:
    // Reads the configuration compiled into the resource bundle.
    explicit KdSetupConfig(QObject *parent = nullptr);
    // Reads the configuration from configPath instead (tests, tools).
    explicit KdSetupConfig(const QString &configPath, QObject *parent = nullptr);
    ~KdSetupConfig() override;

    QString DisplayName() const;
    QString DisplayVersion() const;
    QString Publisher() const;
    QString URLInfoAbout() const;
    QString appLauncher() const;
    QString appName() const;
    QString desktopLink() const;
    QString installDir() const;
    QString invokeRegedit() const;
    QString regeditDir() const;
    QString startDir() const;
    QString startLink() const;
    QString uninstall() const;
    // The uninstaller's switch for running without asking anything ("--quiet"),
    // empty when it has none: the uninstall entry then offers no quiet command.
    QString uninstallQuietSwitch() const;
    // How the desktop presents the product (all optional): the icon, a PNG
    // image compiled into the installer (its resource path below ":/");
    // menu categories ("Utility;" when empty); the main program's window class
    // (its file name without extension when empty); a tool tip; the name in
    // Simplified Chinese.
    QString appIcon() const;
    QString categories() const;
    QString startupWMClass() const;
    QString comment() const;
    QString chineseName() const;

    static QString defaultConfigPath();

    // Whether an installation may be built on this configuration: the file
    // was read whole, and every name that becomes a path, a registry key or a
    // URL scheme stays where it belongs. On false, *error names the element
    // (or the file's fault) in one English sentence; on true it is emptied. The build-time checker
    // and the controller both ask this, so the two never disagree.
    bool checkUsable(QString *error = nullptr) const;

    // One path component that cannot leave its folder: not empty or blank,
    // not "." or "..", no '/' or '\\' (a separator on either system), no
    // control character. Also what a name read back from the registry must
    // be before anything is built from it.
    static bool isPlainName(const QString &name);
    // A relative path of plain names, '/' or '\\' between them: not
    // absolute, no drive, no empty, "." or ".." component.
    static bool isRelativePlainPath(const QString &path);
    // URL schemes follow KdShortcut::isSchemeName().
    // One line of text: no control character.
    static bool isSingleLine(const QString &text);
    // Menu categories: names of ASCII letters, digits, '-' and '_', each
    // followed by ';'.
    static bool isCategoryList(const QString &text);
    // A command-line switch: '-' or '/' and then ASCII letters, digits, '-'
    // or '_' (nothing the uninstall command line would read as more).
    static bool isSwitch(const QString &text);

private:
    QString getValue(const QString &key) const;

    std::unique_ptr<KdSetupConfigPrivate> d;
};
