/*
 * Checks a scheme name's characters and picks a shortcut's shown name, from the arguments alone.
 */
#include "kdshortcut_p.h"

#include <QFileInfo>

namespace KdShortcut {
namespace Detail {

bool isValidScheme(const QString &scheme)
{
    // isLetter() also accepts letters beyond ASCII; the loop below starts again at the first
    // character and refuses those.
    if (scheme.isEmpty() || !scheme.at(0).isLetter())
        return false;
    for (const QChar c : scheme) {
        const ushort u = c.unicode();
        const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        const bool digit = u >= '0' && u <= '9';
        if (!alpha && !digit && u != '+' && u != '-' && u != '.')
            return false;
    }
    return true;
}

QString shownName(const QString &name, const QString &linkPath, const QString &target)
{
    if (!name.isEmpty())
        return name;
    const QString linkName = QFileInfo(linkPath).completeBaseName();
    // A link named just ".desktop" has an empty base name.
    return linkName.isEmpty() ? QFileInfo(target).fileName() : linkName;
}

} // namespace Detail
} // namespace KdShortcut
