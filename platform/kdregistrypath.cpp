#include "kdregistrypath.h"

#include <QDebug>

namespace KdRegistry {

const QString kDefaultValueName = QStringLiteral(".");

namespace {

const QChar kKeySeparator = QLatin1Char('\\');

QString canonicalHive(const QString &name)
{
    static const char *const hives[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                        "HKEY_CLASSES_ROOT", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
    for (const char *hive : hives) {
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
    if (text.endsWith(kKeySeparator))
        text.chop(1);
    QStringList parts = text.split(kKeySeparator);
    const QString hive = canonicalHive(parts.takeFirst());
    if (hive.isEmpty())
        return result;
    for (const QString &part : qAsConst(parts)) {
        if (part.isEmpty())
            return result;
    }
    result.valid = true;
    result.hive = hive;
    result.keys = parts;
    return result;
}

KeyPath parseLogged(const QString &keyPath, const char *caller)
{
    const KeyPath path = parseKeyPath(keyPath);
    if (!path.valid)
        qDebug() << caller << "invalid registry key path" << keyPath;
    return path;
}

KeyPath parseDeletable(const QString &keyPath, const char *caller)
{
    KeyPath path = parseLogged(keyPath, caller);
    if (path.valid && path.keys.isEmpty()) {
        qDebug() << caller << "refusing to delete the hive root" << keyPath;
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
    if (!data.isValid() || data.userType() == QMetaType::QStringList
        || data.userType() == QMetaType::QVariantList || !data.canConvert<QString>())
        return ValueKind::Unsupported;
    return ValueKind::String;
}

bool checkReplacement(const QStringList &removed, const QList<Write> &writes, Replacement *replacement,
                      const char *caller)
{
    *replacement = Replacement();
    QString &hive = replacement->hive;
    const auto sameHive = [&hive](const KeyPath &path) {
        if (hive.isEmpty())
            hive = path.hive;
        return path.valid && path.hive == hive;
    };
    for (const QString &keyPath : removed) {
        replacement->removed.append(parseLogged(keyPath, caller));
        if (!sameHive(replacement->removed.last()) || replacement->removed.last().keys.isEmpty()) {
            qDebug() << caller << "refusing to delete" << keyPath;
            return false;
        }
    }
    for (const Write &write : writes) {
        replacement->writes.append(parseLogged(write.keyPath, caller));
        if (!sameHive(replacement->writes.last())) {
            qDebug() << caller << "not in the hive" << hive << write.keyPath;
            return false;
        }
    }
    return true;
}

} // namespace KdRegistry
