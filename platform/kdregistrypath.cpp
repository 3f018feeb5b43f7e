/*
 * Turns registry key path text into a hive and its components, and decides which QVariant types
 * can be stored, without touching the registry itself. parseKeyPath does the splitting;
 * parseChecked adds the error text and parseDeletable the hive root rule on top of it.
 * checkReplacement runs a whole set of removals and writes through them and stops at the first
 * refusal.
 */
#include "kdregistrypath_p.h"

#include "kderror.h"

namespace KdRegistry {

const QString kDefaultValueName = QStringLiteral(".");

namespace {

const QChar kKeySeparator = QLatin1Char('\\');

QString canonicalHive(const QString &name)
{
    static const char *const hives[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                        "HKEY_CLASSES_ROOT", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
    for (const char *hive : hives) {
        // Returning the table's spelling lets later code compare hives with a plain ==, whatever
        // case the caller typed.
        if (name.compare(QLatin1String(hive), Qt::CaseInsensitive) == 0)
            return QLatin1String(hive);
    }
    return QString();
}

} // namespace

KeyPath parseKeyPath(const QString &keyPath)
{
    KeyPath result;
    QString text = keyPath;
    // Only one separator goes: "HKEY_USERS\A\\" becomes "HKEY_USERS\A\", whose empty last part is
    // refused below.
    if (text.endsWith(kKeySeparator))
        text.chop(1);
    // Splitting an empty text still gives one empty part, so takeFirst() has an element to take.
    QStringList parts = text.split(kKeySeparator);
    const QString hive = canonicalHive(parts.takeFirst());
    if (hive.isEmpty())
        return result;
    for (const QString &part : qAsConst(parts)) {
        if (part.isEmpty())
            return result;
    }
    // Set last, so a refused path comes back with no hive and no keys.
    result.valid = true;
    result.hive = hive;
    result.keys = parts;
    return result;
}

KeyPath parseChecked(const QString &keyPath, QString *error)
{
    const KeyPath path = parseKeyPath(keyPath);
    if (!path.valid)
        KdError::fail(error, QStringLiteral("\"%1\" is no valid registry key path").arg(keyPath));
    return path;
}

KeyPath parseDeletable(const QString &keyPath, QString *error)
{
    KeyPath path = parseChecked(keyPath, error);
    if (path.valid && path.keys.isEmpty()) {
        KdError::fail(error, QStringLiteral("refusing to delete the hive root %1").arg(keyPath));
        // The hive stays filled in here, so callers must test valid, not hive.
        path.valid = false;
    }
    return path;
}

QString effectiveValueName(const QString &name)
{
    return name.isEmpty() ? kDefaultValueName : name;
}

ValueKind valueKind(const QVariant &data)
{
    switch (int(data.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ValueKind::Dword;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ValueKind::Qword;
    case QMetaType::QByteArray:
        return ValueKind::Binary;
    case QMetaType::QString:
        return ValueKind::String;
    default:
        break;
    }
    // QStringList is named because QVariant reports it as convertible to QString. Types such as
    // bool pass and are stored as text, true as "true".
    if (!data.isValid() || data.userType() == QMetaType::QStringList
        || data.userType() == QMetaType::QVariantList || !data.canConvert<QString>())
        return ValueKind::Unsupported;
    return ValueKind::String;
}

bool checkReplacement(const QStringList &removed, const QList<Write> &writes, Replacement *replacement,
                      QString *error)
{
    *replacement = Replacement();
    QString &hive = replacement->hive;
    // The first path with a hive fixes it for all later ones, writes included: after removing a
    // key in HKEY_CURRENT_USER, a write into HKEY_LOCAL_MACHINE is refused.
    const auto sameHive = [&hive](const KeyPath &path) {
        if (hive.isEmpty())
            hive = path.hive;
        return path.valid && path.hive == hive;
    };
    for (const QString &keyPath : removed) {
        replacement->removed.append(parseDeletable(keyPath, error));
        if (!sameHive(replacement->removed.last())) {
            // An invalid path already has its reason in *error; only a hive mismatch still needs
            // one.
            if (replacement->removed.last().valid)
                KdError::fail(error, QStringLiteral("refusing to delete %1: not in the hive %2").arg(keyPath, hive));
            return false;
        }
    }
    for (const Write &write : writes) {
        // One entry per write, in order: replaceKeys pairs both lists by index.
        replacement->writes.append(parseChecked(write.keyPath, error));
        if (!sameHive(replacement->writes.last())) {
            if (replacement->writes.last().valid)
                KdError::fail(error, QStringLiteral("refusing to write into %1: not in the hive %2").arg(write.keyPath, hive));
            return false;
        }
        if (valueKind(write.data) == ValueKind::Unsupported)
            return KdError::fail(error, QStringLiteral("refusing to write %1 into %2: a type the registry cannot hold")
                                            .arg(write.name, write.keyPath));
    }
    return true;
}

} // namespace KdRegistry
