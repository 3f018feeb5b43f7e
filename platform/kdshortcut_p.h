#pragma once

#include <QString>

// What both systems' shortcut code shares.
namespace KdShortcut {
namespace Detail {

// A URI scheme: a letter, then letters, digits, '+', '-' or '.'.
bool isValidScheme(const QString &scheme);

// The name a shortcut shows: `name`, else the link's base name, else the
// target's file name.
QString shownName(const QString &name, const QString &linkPath, const QString &target);

} // namespace Detail
} // namespace KdShortcut
