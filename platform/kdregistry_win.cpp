#include "kdregistry.h"

#include "kderror.h"
#include "kdregistrypath_p.h"

#include <QByteArray>
#include <QDebug>
#include <QtEndian>

#include <windows.h>

#include <cstring>
#include <vector>

namespace KdRegistry {

namespace {

using KdError::fail;

// The installer is a 32-bit program; its 64-bit build must find and leave
// the same keys, so every key is opened in the 32-bit view.
const REGSAM kView = KEY_WOW64_32KEY;

// Value names may have 16,383 characters, key names 255 (the buffer also
// holds the terminator).
const DWORD kMaxNameChars = 16384;

// A value bigger than this is no value of ours: it is not read into memory.
const DWORD kMaxValueBytes = 64 * 1024 * 1024;

// One value as the registry stores it: its Win32 name ("" is the default
// value), its type and its bytes.
struct RawValue {
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

// A key with everything below it, read before a deletion so it can be put back.
struct KeySnapshot {
    QString name;
    std::vector<RawValue> values;
    std::vector<KeySnapshot> children;
};

// Closes the key when it goes out of scope.
class KeyHandle
{
public:
    KeyHandle() = default;
    ~KeyHandle() { close(); }
    KeyHandle(const KeyHandle &) = delete;
    KeyHandle &operator=(const KeyHandle &) = delete;

    HKEY get() const { return m_key; }
    HKEY *receive() { close(); return &m_key; }
    void close()
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

HKEY hiveKey(const QString &hive)
{
    if (hive == QLatin1String("HKEY_CURRENT_USER"))
        return HKEY_CURRENT_USER;
    if (hive == QLatin1String("HKEY_LOCAL_MACHINE"))
        return HKEY_LOCAL_MACHINE;
    if (hive == QLatin1String("HKEY_CLASSES_ROOT"))
        return HKEY_CLASSES_ROOT;
    if (hive == QLatin1String("HKEY_USERS"))
        return HKEY_USERS;
    return HKEY_CURRENT_CONFIG;  // parseKeyPath knows no other hive
}

// "Software\Vendor" for HKEY_LOCAL_MACHINE\Software\Vendor; empty for a hive root.
QString subKeyText(const KeyPath &path)
{
    return path.keys.join(QLatin1Char('\\'));
}

QString fullPath(const KeyPath &path)
{
    return path.keys.isEmpty() ? path.hive : path.hive + QLatin1Char('\\') + subKeyText(path);
}

// The Win32 name of a value: the default value has the empty name.
QString win32ValueName(const QString &name)
{
    const QString effective = effectiveValueName(name);
    return effective == kDefaultValueName ? QString() : effective;
}

QString errorText(LONG code)
{
    return KdError::systemText(int(code));
}

// Fails with what was being done and the system's text for `code`.
bool failWith(QString *error, const QString &what, LONG code)
{
    return fail(error, what + QStringLiteral(": ") + errorText(code));
}

LONG openKey(const KeyPath &path, REGSAM access, KeyHandle *key)
{
    return RegOpenKeyExW(hiveKey(path.hive), wide(subKeyText(path)), 0, access | kView, key->receive());
}

LONG createKeyPath(const KeyPath &path, REGSAM access, KeyHandle *key)
{
    return RegCreateKeyExW(hiveKey(path.hive), wide(subKeyText(path)), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           access | kView, nullptr, key->receive(), nullptr);
}

bool keyIsThere(const KeyPath &path)
{
    if (path.keys.isEmpty())
        return true;
    KeyHandle key;
    const LONG result = openKey(path, KEY_QUERY_VALUE, &key);
    // A key we may not read still exists.
    return result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED;
}

// --- values -----------------------------------------------------------------

// The value's type and bytes; false when it is missing or cannot be read.
bool queryRaw(HKEY key, const QString &name, RawValue *value)
{
    value->name = name;
    // The value may grow between asking for its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExW(key, wide(name), nullptr, &value->type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        if (size > kMaxValueBytes)
            return false;
        value->data = QByteArray(int(size), Qt::Uninitialized);
        const LONG result = RegQueryValueExW(key, wide(name), nullptr, &value->type,
                                             reinterpret_cast<BYTE *>(value->data.data()), &size);
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            return false;
        value->data.truncate(int(size));
        return true;
    }
    return false;
}

LONG setRaw(HKEY key, const RawValue &value)
{
    return RegSetValueExW(key, wide(value.name), 0, value.type,
                          reinterpret_cast<const BYTE *>(value.data.constData()), DWORD(value.data.size()));
}

// The UTF-16 text in the bytes up to the first NUL; an odd last byte and a
// missing terminator are tolerated, as registry data may come from anywhere.
QString textOf(const QByteArray &data)
{
    QString text(data.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), data.constData(), size_t(text.size()) * 2);
    const int end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    return text;
}

// A multi-string ends at its first empty string (or at the data's end).
QStringList textListOf(const QByteArray &data)
{
    QString text(data.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), data.constData(), size_t(text.size()) * 2);
    QStringList list;
    for (const QString &item : text.split(QChar(0))) {
        if (item.isEmpty())
            break;
        list.append(item);
    }
    return list;
}

template <typename Number>
Number numberOf(const QByteArray &data)
{
    Number number;
    std::memcpy(&number, data.constData(), sizeof number);
    return qFromLittleEndian(number);
}

QVariant decodeRaw(const RawValue &value)
{
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return textOf(value.data);
    case REG_MULTI_SZ:
        return textListOf(value.data);
    case REG_DWORD:
        if (value.data.size() == 4)
            return int(numberOf<quint32>(value.data));
        break;
    case REG_DWORD_BIG_ENDIAN:
        if (value.data.size() == 4)
            return int(qFromBigEndian(numberOf<quint32>(value.data)));
        break;
    case REG_QWORD:
        if (value.data.size() == 8)
            return qlonglong(numberOf<quint64>(value.data));
        break;
    default:
        break;
    }
    return value.data;
}

template <typename Number>
QByteArray bytesOf(Number number)
{
    const Number little = qToLittleEndian(number);
    return QByteArray(reinterpret_cast<const char *>(&little), int(sizeof little));
}

QByteArray stringBytes(const QString &text)
{
    // The terminator is part of a REG_SZ's data.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

// The registry form of a value; false when its type cannot be stored.
bool encodeRaw(const QString &name, const QVariant &data, RawValue *value)
{
    value->name = win32ValueName(name);
    switch (valueKind(data)) {
    case ValueKind::Dword:
        value->type = REG_DWORD;
        value->data = bytesOf(quint32(data.toInt()));
        return true;
    case ValueKind::Qword:
        value->type = REG_QWORD;
        value->data = bytesOf(quint64(data.toULongLong()));
        return true;
    case ValueKind::Binary:
        value->type = REG_BINARY;
        value->data = data.toByteArray();
        return true;
    case ValueKind::String:
        value->type = REG_SZ;
        value->data = stringBytes(data.toString());
        return true;
    case ValueKind::Unsupported:
        break;
    }
    return false;
}

// --- keys -------------------------------------------------------------------

// The names RegEnumValueW or RegEnumKeyExW report, in their order.
template <typename Enumerate>
QStringList enumerateNames(Enumerate enumerate)
{
    std::vector<wchar_t> buffer(kMaxNameChars);
    QStringList names;
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(buffer.size());
        if (enumerate(index, buffer.data(), &length) != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(buffer.data(), int(length)));
    }
    return names;
}

QStringList rawValueNames(HKEY key)
{
    return enumerateNames([key](DWORD index, wchar_t *name, DWORD *length) {
        return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

QStringList subKeyNames(HKEY key)
{
    return enumerateNames([key](DWORD index, wchar_t *name, DWORD *length) {
        return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// The names a list function reports for the key; none when it cannot be opened.
QStringList namesIn(const QString &keyPath, REGSAM access, QStringList (*list)(HKEY))
{
    const KeyPath path = parseKeyPath(keyPath);
    KeyHandle key;
    if (!path.valid || openKey(path, access, &key) != ERROR_SUCCESS)
        return QStringList();
    return list(key.get());
}

// Removes the key with everything below it; a missing key is no error.
LONG deleteTree(const KeyPath &path)
{
    KeyHandle key;
    LONG result = openKey(path, KEY_READ | KEY_SET_VALUE | DELETE, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return result;
    // RegDeleteTreeW takes no view: it empties the key opened in ours, and
    // RegDeleteKeyExW then removes the key from the same view.
    result = RegDeleteTreeW(key.get(), nullptr);
    key.close();
    if (result == ERROR_SUCCESS)
        result = RegDeleteKeyExW(hiveKey(path.hive), wide(subKeyText(path)), kView, 0);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

bool takeSnapshot(HKEY key, const QString &name, KeySnapshot *snapshot)
{
    snapshot->name = name;
    for (const QString &valueName : rawValueNames(key)) {
        RawValue value;
        if (!queryRaw(key, valueName, &value))
            return false;
        snapshot->values.push_back(value);
    }
    for (const QString &childName : subKeyNames(key)) {
        KeyHandle child;
        if (RegOpenKeyExW(key, wide(childName), 0, KEY_READ | kView, child.receive()) != ERROR_SUCCESS)
            return false;
        snapshot->children.emplace_back();
        if (!takeSnapshot(child.get(), childName, &snapshot->children.back()))
            return false;
    }
    return true;
}

bool restoreSnapshot(HKEY parent, const KeySnapshot &snapshot)
{
    KeyHandle key;
    if (RegCreateKeyExW(parent, wide(snapshot.name), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kView, nullptr, key.receive(), nullptr)
        != ERROR_SUCCESS)
        return false;
    bool restored = true;
    for (const RawValue &value : snapshot.values)
        restored &= setRaw(key.get(), value) == ERROR_SUCCESS;
    for (const KeySnapshot &child : snapshot.children)
        restored &= restoreSnapshot(key.get(), child);
    return restored;
}

// --- replaceKeys --------------------------------------------------------------

// A key replaceKeys deletes, as it was before.
struct RemovedKey {
    KeyPath path;
    bool existed = false;
    KeySnapshot snapshot;  // named by the key's last component
};

// A value replaceKeys writes, and what was there before.
struct PlannedWrite {
    KeyPath path;
    RawValue value;
    KeyPath firstCreated;  // the outermost key the write creates; invalid when the key exists
    bool hadValue = false;
    RawValue previous;
};

KeyPath ancestor(const KeyPath &path, int depth)
{
    KeyPath result = path;
    result.keys = path.keys.mid(0, depth);
    return result;
}

bool recordRemovedKey(const KeyPath &path, RemovedKey *removed, QString *error)
{
    removed->path = path;
    KeyHandle key;
    const LONG result = openKey(path, KEY_READ, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return true;
    if (result != ERROR_SUCCESS)
        return failWith(error, QStringLiteral("cannot read %1").arg(fullPath(path)), result);
    removed->existed = true;
    if (!takeSnapshot(key.get(), path.keys.last(), &removed->snapshot))
        return fail(error, QStringLiteral("cannot read everything in %1, not deleting it").arg(fullPath(path)));
    return true;
}

void recordWrite(const KeyPath &path, const Write &write, PlannedWrite *planned)
{
    planned->path = path;
    // checkReplacement refused every type encodeRaw cannot store.
    encodeRaw(write.name, write.data, &planned->value);
    for (int depth = 1; depth <= path.keys.size(); ++depth) {
        if (!keyIsThere(ancestor(path, depth))) {
            planned->firstCreated = ancestor(path, depth);
            return;
        }
    }
    KeyHandle key;
    if (openKey(path, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS)
        planned->hadValue = queryRaw(key.get(), planned->value.name, &planned->previous);
}

LONG storeWrite(const PlannedWrite &write)
{
    KeyHandle key;
    const LONG result = createKeyPath(write.path, KEY_SET_VALUE, &key);
    return result == ERROR_SUCCESS ? setRaw(key.get(), write.value) : result;
}

// Puts a value back as it was before the write, or removes it.
bool undoWrite(const PlannedWrite &write)
{
    // The failed write may not have created its key at all (a name the
    // registry refuses cannot even be opened).
    if (write.firstCreated.valid)
        return deleteTree(write.firstCreated) == ERROR_SUCCESS || !keyIsThere(write.firstCreated);
    KeyHandle key;
    if (openKey(write.path, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return !keyIsThere(write.path);  // gone with a removed key that comes back below
    if (write.hadValue)
        return setRaw(key.get(), write.previous) == ERROR_SUCCESS;
    const LONG result = RegDeleteValueW(key.get(), wide(write.value.name));
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool restoreRemovedKey(const RemovedKey &removed)
{
    if (!removed.existed)
        return true;
    const KeyPath parentPath = ancestor(removed.path, removed.path.keys.size() - 1);
    KeyHandle parent;
    if (createKeyPath(parentPath, KEY_CREATE_SUB_KEY, &parent) != ERROR_SUCCESS)
        return false;
    return restoreSnapshot(parent.get(), removed.snapshot);
}

// Undoes the first `done` writes (last first), then puts every removed key
// back whole.
void undoReplacement(const std::vector<RemovedKey> &removed, const std::vector<PlannedWrite> &writes, size_t done)
{
    while (done > 0) {
        const PlannedWrite &write = writes[--done];
        if (!undoWrite(write))
            qDebug() << Q_FUNC_INFO << "cannot undo the write of" << write.value.name << "in" << fullPath(write.path);
    }
    for (const RemovedKey &key : removed) {
        if (key.existed && deleteTree(key.path) != ERROR_SUCCESS)
            qDebug() << Q_FUNC_INFO << "cannot clear" << fullPath(key.path) << "before restoring it";
    }
    for (const RemovedKey &key : removed) {
        if (!restoreRemovedKey(key))
            qDebug() << Q_FUNC_INFO << "cannot restore" << fullPath(key.path) << "completely";
    }
}

} // namespace

bool keyExists(const QString &keyPath)
{
    const KeyPath path = parseKeyPath(keyPath);
    return path.valid && keyIsThere(path);
}

QVariant value(const QString &keyPath, const QString &name, const QVariant &defaultValue)
{
    const KeyPath path = parseKeyPath(keyPath);
    KeyHandle key;
    RawValue raw;
    if (!path.valid || openKey(path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS
        || !queryRaw(key.get(), win32ValueName(name), &raw))
        return defaultValue;
    return decodeRaw(raw);
}

bool setValue(const QString &keyPath, const QString &name, const QString &data, QString *error)
{
    return setValues(keyPath, {qMakePair(name, data)}, error);
}

bool setValues(const QString &keyPath, const QList<QPair<QString, QString>> &values, QString *error)
{
    QList<Write> writes;
    for (const auto &value : values)
        writes.append(Write{keyPath, value.first, value.second});
    // An empty list still creates the key, as the INI registry does.
    if (writes.isEmpty())
        return createKey(keyPath, error);
    return replaceKeys(QStringList(), writes, error);
}

bool setValueInExistingKey(const QString &keyPath, const QString &name, const QVariant &data, QString *error)
{
    const KeyPath path = parseChecked(keyPath, error);
    if (!path.valid)
        return false;
    RawValue raw;
    if (!encodeRaw(name, data, &raw))
        return fail(error, QStringLiteral("cannot store a value of type %1 in %2").arg(QLatin1String(data.typeName()), keyPath));
    KeyHandle key;
    LONG result = openKey(path, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS)
        return failWith(error, QStringLiteral("cannot open the registry key %1").arg(keyPath), result);
    result = setRaw(key.get(), raw);
    if (result != ERROR_SUCCESS)
        return failWith(error, QStringLiteral("cannot write the value \"%1\" in %2").arg(name, keyPath), result);
    return true;
}

bool createKey(const QString &keyPath, QString *error)
{
    const KeyPath path = parseChecked(keyPath, error);
    if (!path.valid)
        return false;
    if (path.keys.isEmpty())
        return true;
    KeyHandle key;
    const LONG result = createKeyPath(path, KEY_QUERY_VALUE, &key);
    if (result != ERROR_SUCCESS)
        return failWith(error, QStringLiteral("cannot create the registry key %1").arg(keyPath), result);
    return true;
}

bool deleteKey(const QString &keyPath, QString *error)
{
    const KeyPath path = parseDeletable(keyPath, error);
    if (!path.valid)
        return false;
    const LONG result = deleteTree(path);
    if (result != ERROR_SUCCESS)
        return failWith(error, QStringLiteral("cannot delete the registry key %1").arg(keyPath), result);
    return true;
}

bool replaceKeys(const QStringList &removed, const QList<Write> &writes, QString *error)
{
    Replacement replacement;
    if (!checkReplacement(removed, writes, &replacement, error))
        return false;

    // Everything that could be undone is read before anything changes.
    std::vector<RemovedKey> removedKeys(size_t(replacement.removed.size()));
    for (size_t i = 0; i < removedKeys.size(); ++i) {
        if (!recordRemovedKey(replacement.removed.at(int(i)), &removedKeys[i], error))
            return false;
    }
    std::vector<PlannedWrite> planned(size_t(writes.size()));
    for (size_t i = 0; i < planned.size(); ++i)
        recordWrite(replacement.writes.at(int(i)), writes.at(int(i)), &planned[i]);

    for (const RemovedKey &key : removedKeys) {
        const LONG result = key.existed ? deleteTree(key.path) : LONG(ERROR_SUCCESS);
        if (result != ERROR_SUCCESS) {
            qDebug() << Q_FUNC_INFO << "cannot delete" << fullPath(key.path) << errorText(result) << ", undoing";
            undoReplacement(removedKeys, planned, 0);
            return failWith(error, QStringLiteral("cannot delete the registry key %1").arg(fullPath(key.path)), result);
        }
    }
    for (size_t i = 0; i < planned.size(); ++i) {
        const LONG result = storeWrite(planned[i]);
        if (result != ERROR_SUCCESS) {
            qDebug() << Q_FUNC_INFO << "cannot write" << writes.at(int(i)).name << "in" << writes.at(int(i)).keyPath
                     << errorText(result) << ", undoing";
            undoReplacement(removedKeys, planned, i + 1);  // the failed write may have created its key
            return failWith(error, QStringLiteral("cannot write the value \"%1\" in %2")
                                       .arg(writes.at(int(i)).name, writes.at(int(i)).keyPath), result);
        }
    }
    return true;
}

QStringList valueNames(const QString &keyPath)
{
    QStringList names = namesIn(keyPath, KEY_QUERY_VALUE, &rawValueNames);
    for (QString &name : names)
        name = effectiveValueName(name);
    return names;
}

QStringList childKeys(const QString &keyPath)
{
    return namesIn(keyPath, KEY_ENUMERATE_SUB_KEYS, &subKeyNames);
}

QString hiveFilePath(const QString &)
{
    return QString();
}

} // namespace KdRegistry
