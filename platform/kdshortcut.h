#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

// Shortcuts: shell links on Windows, XDG desktop entries on Linux.
namespace KdShortcut {

// ".lnk" on Windows, ".desktop" on Linux.
QString suffix();

// True for directory-listing entries the installer must neither list nor
// follow: symbolic links (on Windows also junctions) and shortcut files
// (.lnk, .desktop).
bool isShortcutOrLink(const QFileInfo &info);

// What a shortcut shows and starts. Every text is configuration (outside
// input): the Linux side escapes it, so no value can add a key or a command.
struct Entry
{
    QString target;        // the program, started in its own folder
    QString name;          // shown name; the link's base name when empty
    QString chineseName;   // the name in Simplified Chinese (Linux: Name[zh_CN]); may be empty
    QString comment;       // the tool tip; may be empty
    QString icon;          // Linux: an icon name of the theme (installIcon()); Windows: an icon file
    QString categories;    // menu categories, e.g. "Utility;" (Linux only)
    QString windowClass;   // the running program's window class (Linux StartupWMClass)
};

// Writes a shortcut at linkPath. Atomic: a link already at linkPath is
// replaced, never written through. On Windows a shell link whose description
// is the name; on Linux an XDG desktop entry, mode 0755, with the target
// quoted in Exec as freedesktop.org desktop entries require, marked trusted
// (gio metadata::trusted) where the desktop keeps such a mark. Run as root
// into a folder another user owns (the invoking user's desktop), the entry
// is written as that user. The folder must exist. False with *error (when
// given) naming the link and the reason when it cannot be written.
bool create(const Entry &entry, const QString &linkPath, QString *error = nullptr);
bool create(const QString &target, const QString &linkPath,
            const QString &name = QString(), const QString &icon = QString(), QString *error = nullptr);

// Where shortcuts go. Windows: elevated, the all-users desktop and start-menu
// programs folder (CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS), since
// the elevating account need not be the person at the desktop; otherwise the
// current user's. Linux: as a user the XDG desktop and
// ~/.local/share/applications; as root the desktop of the user who invoked
// the installer (SUDO_USER, PKEXEC_UID; root's own without one) and
// /usr/local/share/applications, so every user's menu shows the product.
QString desktopFolder();
QString menuFolder();
// Where earlier installations put the shortcuts that now go to
// desktopFolder() and menuFolder(): Windows, elevated, the current user's own
// desktop and programs folder when they are not the all-users ones. Empty
// otherwise, and always on Linux.
QStringList earlierDesktopFolders();
QStringList earlierMenuFolders();
// Whether the file at `link` is a shortcut that starts something inside
// `folder` (or `folder` itself), both paths compared as the file system
// resolves them (links followed; Windows ignores letter case; parts that no
// longer exist compared as written). Windows: a shell link file (no symbolic
// link or junction) whose target path (IShellLinkW::GetPath) lies there.
// Linux: always false, as no earlier place is ever asked about there.
bool linkTargetsInside(const QString &link, const QString &folder);
// Makes desktopFolder() when it is missing (a fresh account may have none
// yet), owned by the desktop's user; *made tells whether it was made. False
// with *error when it cannot be made.
bool makeDesktopFolder(bool *made = nullptr, QString *error = nullptr);
// Whether the desktop's user has switched their desktop off: their desktop
// folder setting names their home folder itself (how the XDG user folders
// say there is none). Nothing is written to or removed from such a desktop.
// Windows: never.
bool desktopSwitchedOff();

// The name a menu shortcut gets, with the suffix, and the folder it goes in
// (below menuFolder(); empty: none). Windows: the configured folder and name.
// Linux: the desktop file id `appId` directly in the applications folder,
// since menus sort by Categories and a subfolder would become part of the id.
QString menuLinkName(const QString &configuredName, const QString &appId);
QString menuSubfolder(const QString &configuredFolder);

// A desktop file id for a product: ASCII, reverse-DNS, from the host of its
// web address (www.velmo.example -> example.velmo) or else its publisher,
// followed by the product: "example.velmo.lumenhall". Elements hold only
// ASCII letters, digits and '_'; a name without any ASCII letter or digit
// becomes 'x' and a hash of it, so every name gives one stable id.
QString applicationId(const QString &webAddress, const QString &publisher, const QString &product);
// What applicationId() can give: the test for a recorded id read back.
bool isApplicationId(const QString &id);

// Installs the PNG image at `png` (a file or a resource) as the icon named
// `appId` in the hicolor theme (Linux: ~/.local/share/icons, as root
// /usr/local/share/icons; one size folder for each standard size up to the
// image's own). Returns the name to put in Entry::icon. Windows: nothing is
// installed and the name is empty (a shell link shows its target's icon).
// False with *error when the image cannot be read or written.
bool installIcon(const QString &png, const QString &appId, QString *iconName, QString *error = nullptr);
// Removes what installIcon() installed for `appId`; an absent icon is no failure.
bool removeIcon(const QString &appId, QString *error = nullptr);
// Every file installIcon() may write for `appId` (none on Windows).
QStringList iconPaths(const QString &appId);

// A URI scheme name: an ASCII letter, then ASCII letters, digits, '+', '-'
// or '.'. The one rule for every scheme the installer configures, registers
// or removes.
bool isSchemeName(const QString &scheme);

// Registers `launcher` as the handler of links of `scheme` for the product
// with desktop file id `appId` (an x-scheme-handler desktop entry in
// menuFolder(), "<appId>.UrlHandler.desktop"); removeSchemeHandler undoes it.
// Both only check their arguments on Windows, where the registry keys
// suffice, and schemeHandlerPath() is empty there. A scheme must pass
// isSchemeName() and an id isApplicationId(); others are refused and
// schemeHandlerPath() is empty for them. Both also remove the entry earlier
// installers wrote under the scheme's name ("<scheme>-url-handler.desktop")
// when it is theirs (a hidden entry for the scheme, not a link); an empty
// `appId` (a registration that recorded none) removes only that one. On
// Linux the desktop database of the folder is refreshed
// (update-desktop-database) and the entry made the user's default for the
// scheme (xdg-mime; as root for the invoking user), each only where the tool
// is installed. False with *error (when given) on failure.
bool registerSchemeHandler(const QString &appId, const QString &scheme, const QString &launcher,
                           QString *error = nullptr);
bool removeSchemeHandler(const QString &appId, const QString &scheme, QString *error = nullptr);
QString schemeHandlerPath(const QString &appId, const QString &scheme);

} // namespace KdShortcut
