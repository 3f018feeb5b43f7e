/*
 * Builds and checks the names that shortcuts and URL handlers are filed under, as plain text work
 * that shares no state. applicationId() takes its leading elements from reversedHost(), or from
 * the publisher when that gives none, adds the product and passes each element through
 * idElement(). isApplicationId() tests an id against the same alphabet before it becomes part of a
 * path. The short create() only fills an Entry and hands it to the other overload.
 */
#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kderror.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace KdShortcut {

bool isSchemeName(const QString &scheme)
{
    if (scheme.isEmpty())
        return false;
    for (int i = 0; i < scheme.size(); ++i) {
        const ushort u = scheme.at(i).unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        const bool other = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
        // The first character must be a letter, so "7z" is refused while "x7z" passes.
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

namespace {

bool isAsciiAlnum(ushort u)
{
    // Upper case is left out on purpose: idElement() lowers its text first, and isApplicationId()
    // thereby refuses ids with capitals.
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// One element of a desktop file id: ASCII letters, digits and '_', never
// starting with a digit. Other characters become '_' (runs of them one),
// except that a text with no ASCII letter or digit at all is named by a hash.
QString idElement(const QString &text)
{
    QString out;
    bool anyAlnum = false;
    for (const QChar c : text.toLower()) {
        const ushort u = c.unicode();
        if (isAsciiAlnum(u)) {
            out += c;
            anyAlnum = true;
        } else if (!out.isEmpty() && !out.endsWith(QLatin1Char('_'))) {
            out += QLatin1Char('_');
        }
    }
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    // Past this test out holds at least one character, which at(0) below relies on.
    if (!anyAlnum) {
        const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
        return QStringLiteral("x") + QString::fromLatin1(hash.left(4).toHex());
    }
    // "3D Viewer!" arrives here as "3d_viewer" and leaves as "_3d_viewer".
    if (out.at(0).isDigit())
        out.prepend(QLatin1Char('_'));
    return out;
}

// The host's labels, most general first, without a leading "www"; empty
// unless it has at least two.
QStringList reversedHost(const QString &webAddress)
{
    QStringList labels = QUrl(webAddress.trimmed()).host().toLower().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!labels.isEmpty() && labels.first() == QLatin1String("www"))
        labels.removeFirst();
    if (labels.size() < 2)
        return QStringList();
    std::reverse(labels.begin(), labels.end());
    return labels;
}

} // namespace

QString applicationId(const QString &webAddress, const QString &publisher, const QString &product)
{
    QStringList elements = reversedHost(webAddress);
    if (elements.isEmpty())
        elements = QStringList{QStringLiteral("local"), publisher};
    elements.append(product);
    for (QString &element : elements)
        element = idElement(element);
    return elements.join(QLatin1Char('.'));
}

bool isApplicationId(const QString &id)
{
    // Empty parts are kept here, so "a..b" or a trailing dot is caught below.
    const QStringList elements = id.split(QLatin1Char('.'));
    if (elements.size() < 2 || id.size() > 255)
        return false;
    for (const QString &element : elements) {
        if (element.isEmpty() || element.at(0).isDigit())
            return false;
        for (const QChar c : element) {
            if (!isAsciiAlnum(c.unicode()) && c != QLatin1Char('_'))
                return false;
        }
    }
    return true;
}

bool create(const QString &target, const QString &linkPath, const QString &name, const QString &icon,
            QString *error)
{
    Entry entry;
    entry.target = target;
    entry.name = name;
    entry.icon = icon;
    return create(entry, linkPath, error);
}

namespace Detail {

bool refuseScheme(const QString &scheme, QString *error)
{
    // Callers return this result directly as their own.
    return KdError::fail(error, QStringLiteral("\"%1\" is no URL scheme name").arg(scheme));
}

bool refuseAppId(const QString &appId, QString *error)
{
    return KdError::fail(error, QStringLiteral("\"%1\" is no reverse-DNS desktop file id").arg(appId));
}

QString shownName(const QString &name, const QString &linkPath, const QString &target)
{
    if (!name.isEmpty())
        return name;
    // Only the last suffix is cut: "Velmo 2.1.desktop" shows as "Velmo 2.1".
    const QString linkName = QFileInfo(linkPath).completeBaseName();
    return linkName.isEmpty() ? QFileInfo(target).fileName() : linkName;
}

} // namespace Detail
} // namespace KdShortcut
