#pragma once

#include <QFileInfo>
#include <QString>

// Shortcuts: shell links on Windows, XDG desktop entries on Linux.
namespace KdShortcut {

// ".lnk" on Windows, ".desktop" on Linux.
QString suffix();

// True for directory-listing entries the installer must neither list nor
// follow: symbolic links (on Windows also junctions) and shortcut files
// (.lnk, .desktop).
bool isShortcutOrLink(const QFileInfo &info);

// Writes a shortcut at linkPath that starts `target` in its own folder.
// `name` is the shown name (the link's base name when empty). Atomic: a link
// already at linkPath is replaced, never written through. On Windows a shell
// link whose description is the name; on Linux an XDG desktop entry, mode
// 0755, with the target quoted in Exec as freedesktop.org desktop entries
// require. The folder must exist. False with *error (when given) naming the
// link and the reason when it cannot be written.
bool create(const QString &target, const QString &linkPath,
            const QString &name = QString(), const QString &icon = QString(), QString *error = nullptr);

// A URI scheme name: an ASCII letter, then ASCII letters, digits, '+', '-'
// or '.'. The one rule for every scheme the installer configures, registers
// or removes.
bool isSchemeName(const QString &scheme);

// Registers `launcher` as the handler of links of `scheme` (an
// x-scheme-handler desktop entry in ApplicationsLocation); removeSchemeHandler
// undoes it. Both only check their arguments on Windows, where the registry
// keys suffice, and schemeHandlerPath() is empty there. A scheme must pass
// isSchemeName(); others are refused and schemeHandlerPath() is empty for
// them. The entry is named after the scheme in lower case:
// "<scheme>-url-handler.desktop". False with *error (when given) on failure.
bool registerSchemeHandler(const QString &scheme, const QString &launcher, QString *error = nullptr);
bool removeSchemeHandler(const QString &scheme, QString *error = nullptr);
QString schemeHandlerPath(const QString &scheme);

} // namespace KdShortcut
