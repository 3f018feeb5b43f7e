#pragma once

#include <QString>

// What both systems' shortcut code shares.
namespace KdShortcut {
namespace Detail {

// Fails with the reason a scheme that is no isSchemeName() is refused.
bool refuseScheme(const QString &scheme, QString *error);
// Fails with the reason an id that is no isApplicationId() is refused.
bool refuseAppId(const QString &appId, QString *error);

// The name a shortcut shows: `name`, else the link's base name, else the
// target's file name.
QString shownName(const QString &name, const QString &linkPath, const QString &target);

} // namespace Detail
} // namespace KdShortcut
