#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kderror.h"

#include <QFileInfo>

namespace KdShortcut {

bool isSchemeName(const QString &scheme)
{
    if (scheme.isEmpty())
        return false;
    for (int i = 0; i < scheme.size(); ++i) {
        const ushort u = scheme.at(i).unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        const bool other = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

namespace Detail {

bool refuseScheme(const QString &scheme, QString *error)
{
    return KdError::fail(error, QStringLiteral("\"%1\" is no URL scheme name").arg(scheme));
}

QString shownName(const QString &name, const QString &linkPath, const QString &target)
{
    if (!name.isEmpty())
        return name;
    const QString linkName = QFileInfo(linkPath).completeBaseName();
    return linkName.isEmpty() ? QFileInfo(target).fileName() : linkName;
}

} // namespace Detail
} // namespace KdShortcut
