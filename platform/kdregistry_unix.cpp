#include "kdregistry.h"

#include "kderror.h"
#include "kdregistrypath_p.h"
#include "kdsafefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The hive file is a small INI dialect that stays readable by people:
//
//   [Software/Vendor/Product]
//   DisplayName="Lumenhall"
//   .="open Lumenhall.exe"
//   /usr/bin/kdsetup=dword:00000001
//
// A section names a key by its components joined with '/' ("[]" is the hive
// root). Strings are quoted with C-like escapes; dword:, qword: and hex: mark
// the other value types. In names, '%' starts a two-digit hex escape for the
// few characters that would break the syntax ('/' inside key names, '=' in
// value names, brackets, control characters, edge blanks). Lines beginning
// with ';' or '#' are comments: each stays with the section header or value
// line that follows it (those after the last one stay at the end), so a
// rewrite keeps what people wrote into the file.
namespace KdRegistry {

namespace {

using KdError::fail;

// The installer's hives hold a few dozen keys; a file far beyond that is not
// one of ours, and reading it would cost minutes and gigabytes.
const qint64 kMaxHiveBytes = 4 * 1024 * 1024;
// Long enough for another installer's write to end, short enough that a
// stuck lock fails the step in seconds.
const int kLockWaitMs = 2000;

const QFile::Permissions kHivePermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
    | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

struct RegValue {
    QString name;
    QVariant data;
    QStringList comments;  // the comment lines before the value's line
};

// Children and values are found through an index by case-folded name, so a
// hive of n keys loads in time linear in n.
struct RegKey {
    QString name;
    QStringList comments;  // the comment lines before the key's section header
    std::vector<RegValue> values;
    std::vector<RegKey> children;
    QHash<QString, size_t> valueIndex;
    QHash<QString, size_t> childIndex;
};

// A hive as read from disk: the key tree, and what could not be read.
struct Hive {
    RegKey root;
    QStringList trailingComments;  // comment lines after the last section or value
    QByteArray bytes;              // the file as it was, for a backup
    int unreadableLines = 0;       // lines the parser could not place, or not UTF-8
    QString linkTarget;            // where a link in the hive file's place led
};

QString folded(const QString &name)
{
    return name.toCaseFolded();
}

QMutex &hiveMutex()
{
    static QMutex mutex;
    return mutex;
}

QString hiveDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/installer-registry");
}

QString hiveFile(const QString &hive)
{
    return hiveDirectory() + QLatin1Char('/') + hive + QStringLiteral(".ini");
}

// --- the key tree ---------------------------------------------------------

RegKey *childNamed(RegKey &key, const QString &name)
{
    const auto found = key.childIndex.constFind(folded(name));
    return found == key.childIndex.constEnd() ? nullptr : &key.children[found.value()];
}

void reindexChildren(RegKey &key)
{
    key.childIndex.clear();
    for (size_t i = 0; i < key.children.size(); ++i)
        key.childIndex.insert(folded(key.children[i].name), i);
}

RegKey *findKey(RegKey &root, const QStringList &keys)
{
    RegKey *key = &root;
    for (const QString &name : keys) {
        key = childNamed(*key, name);
        if (!key)
            return nullptr;
    }
    return key;
}

RegKey &ensureKey(RegKey &root, const QStringList &keys)
{
    RegKey *key = &root;
    for (const QString &name : keys) {
        RegKey *child = childNamed(*key, name);
        if (!child) {
            RegKey fresh;
            fresh.name = name;
            key->childIndex.insert(folded(name), key->children.size());
            key->children.push_back(std::move(fresh));
            child = &key->children.back();
        }
        key = child;
    }
    return *key;
}

RegValue *valueNamed(RegKey &key, const QString &name)
{
    const auto found = key.valueIndex.constFind(folded(name));
    return found == key.valueIndex.constEnd() ? nullptr : &key.values[found.value()];
}

void storeValue(RegKey &key, const QString &name, const QVariant &data, const QStringList &comments = QStringList())
{
    // Like Windows, an existing value keeps the spelling it was created with.
    if (RegValue *existing = valueNamed(key, name)) {
        existing->data = data;
        existing->comments += comments;
    } else {
        key.valueIndex.insert(folded(name), key.values.size());
        key.values.push_back(RegValue{name, data, comments});
    }
}

// --- names ----------------------------------------------------------------

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The character coded by exactly two hex digits at text[at], or -1.
int hexPairAt(const QString &text, int at)
{
    if (at + 2 > text.size() || !isHexDigit(text.at(at)) || !isHexDigit(text.at(at + 1)))
        return -1;
    return text.mid(at, 2).toInt(nullptr, 16);
}

QString percentEscaped(QChar c)
{
    return QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

// Escapes what the syntax needs: `special` anywhere, `specialFirst` at the
// start, blanks at either edge (readers trim lines), control characters.
QString escapeName(const QString &name, const QString &special, const QString &specialFirst)
{
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool edgeBlank = c == QLatin1Char(' ') && (i == 0 || i == name.size() - 1);
        const bool first = i == 0 && specialFirst.contains(c);
        if (c == QLatin1Char('%') || special.contains(c) || first || edgeBlank || isControl(c))
            out += percentEscaped(c);
        else
            out += c;
    }
    return out;
}

QString escapeKeyName(const QString &name)
{
    return escapeName(name, QStringLiteral("/[]"), QString());
}

QString escapeValueName(const QString &name)
{
    return escapeName(name, QStringLiteral("="), QStringLiteral(";#["));
}

QString unescapeName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int code = text.at(i) == QLatin1Char('%') ? hexPairAt(text, i + 1) : -1;
        if (code >= 0 && code < 0x80) {
            out += QChar(code);
            i += 2;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// --- values ---------------------------------------------------------------

QString quotedString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (isControl(c))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString unquotedString(const QString &text)
{
    QString out;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'x': {
            const int code = hexPairAt(text, i + 1);
            if (code >= 0) {
                out += QChar(code);
                i += 2;
            } else {
                out += next;
            }
            break;
        }
        default: out += next;  // \\ and \" and anything else stand for themselves
        }
    }
    return out;
}

// The file form of a value; empty when the type cannot be stored.
QString encodeValue(const QVariant &data)
{
    switch (valueKind(data)) {
    case ValueKind::Dword:
        return QStringLiteral("dword:%1").arg(quint32(data.toInt()), 8, 16, QLatin1Char('0'));
    case ValueKind::Qword:
        return QStringLiteral("qword:%1").arg(data.toULongLong(), 16, 16, QLatin1Char('0'));
    case ValueKind::Binary:
        return QStringLiteral("hex:") + QString::fromLatin1(data.toByteArray().toHex(','));
    case ValueKind::String:
        return quotedString(data.toString());
    case ValueKind::Unsupported:
        break;
    }
    return QString();
}

QVariant decodeValue(const QString &text)
{
    bool ok = false;
    if (text.startsWith(QLatin1Char('"')))
        return unquotedString(text);
    if (text.startsWith(QLatin1String("dword:"))) {
        const quint32 number = text.mid(6).toUInt(&ok, 16);
        if (ok)
            return int(number);
    } else if (text.startsWith(QLatin1String("qword:"))) {
        const qulonglong number = text.mid(6).toULongLong(&ok, 16);
        if (ok)
            return qlonglong(number);
    } else if (text.startsWith(QLatin1String("hex:"))) {
        QByteArray hex = text.mid(4).toLatin1();
        hex.replace(',', QByteArray());
        return QByteArray::fromHex(hex);
    }
    return text;  // a hand-edited, unquoted string
}

// --- the file ---------------------------------------------------------------

QStringList splitSectionName(const QString &section)
{
    QStringList keys;
    const QStringList parts = section.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        keys.append(unescapeName(part));
    return keys;
}

QString headerLine(const QString &hive)
{
    return QStringLiteral("; Registry hive %1, UTF-8. Strings are quoted; dword:, qword: and hex:"
                          " mark the other value types.").arg(hive);
}

// Lines that are neither a section, a value nor a comment are counted, not
// guessed at: the caller keeps a copy of the file before rewriting it.
void parseHive(const QString &hiveName, const QString &text, Hive *hive)
{
    RegKey &root = hive->root;
    RegKey *current = &root;
    QStringList comments;
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed().toString();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
            // The header this store writes itself comes back on every save.
            if (i != 0 || line != headerLine(hiveName))
                comments.append(line);
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &ensureKey(root, splitSectionName(line.mid(1, line.size() - 2)));
            current->comments += comments;
            comments.clear();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            ++hive->unreadableLines;
            continue;
        }
        storeValue(*current, unescapeName(line.left(equals).trimmed()),
                   decodeValue(line.mid(equals + 1).trimmed()), comments);
        comments.clear();
    }
    hive->trailingComments = comments;
}

void appendLines(QString &out, const QStringList &lines)
{
    for (const QString &line : lines)
        out += line + QLatin1Char('\n');
}

void writeKey(const RegKey &key, const QString &section, QString &out)
{
    // A key without values that has sub-keys is implied by their sections.
    const bool implied = key.values.empty() && key.comments.isEmpty() && (section.isEmpty() || !key.children.empty());
    if (!implied) {
        out += QLatin1Char('\n');
        appendLines(out, key.comments);
        out += QLatin1Char('[') + section + QStringLiteral("]\n");
        for (const RegValue &value : key.values) {
            appendLines(out, value.comments);
            out += escapeValueName(value.name) + QLatin1Char('=') + encodeValue(value.data) + QLatin1Char('\n');
        }
    }
    for (const RegKey &child : key.children) {
        const QString name = escapeKeyName(child.name);
        writeKey(child, section.isEmpty() ? name : section + QLatin1Char('/') + name, out);
    }
}

QByteArray serializeHive(const QString &hiveName, const Hive &hive)
{
    QString out = headerLine(hiveName) + QLatin1Char('\n');
    writeKey(hive.root, QString(), out);
    if (!hive.trailingComments.isEmpty()) {
        out += QLatin1Char('\n');
        appendLines(out, hive.trailingComments);
    }
    return out.toUtf8();
}

// The hive file's bytes, read through a link in its place (the file a link
// leads to is where the other programs' entries are). Opened without
// blocking so that a pipe in its place cannot hang the read, and refused
// unless it is a regular file. A missing file (or a link leading nowhere) is
// an empty hive: *missing is set.
bool readHiveBytes(const QString &path, QByteArray *bytes, bool *missing, QString *error)
{
    *missing = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) {
            *missing = true;
            return true;
        }
        return fail(error, QStringLiteral("cannot read the hive file %1: %2").arg(path, KdError::systemText(code)));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(error, QStringLiteral("refusing the hive file %1: it is no regular file").arg(path));
    }
    if (info.st_size > kMaxHiveBytes) {
        ::close(fd);
        return fail(error, QStringLiteral("refusing the hive file %1: %2 bytes, more than %3")
                               .arg(path).arg(qint64(info.st_size)).arg(kMaxHiveBytes));
    }
    QByteArray read;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return fail(error, QStringLiteral("cannot read the hive file %1: %2").arg(path, KdError::systemText(code)));
        }
        if (got == 0)
            break;
        read.append(buffer, int(got));
        if (read.size() > kMaxHiveBytes) {
            ::close(fd);
            return fail(error, QStringLiteral("refusing the hive file %1: it grew past %2 bytes").arg(path).arg(kMaxHiveBytes));
        }
    }
    ::close(fd);
    *bytes = read;
    return true;
}

// Reads the hive as it is on disk now; a missing file is an empty hive. A
// link in the hive's place is read through: what it leads to holds the
// entries, and the next write puts them into a file of its own in the link's
// place, leaving the link's target as it was. The refusals are logged too: a
// read has no caller to tell.
bool loadHive(const QString &hiveName, Hive *hive, QString *error = nullptr)
{
    *hive = Hive();
    const QString path = hiveFile(hiveName);
    if (KdSafeFile::isLink(path)) {
        hive->linkTarget = QFileInfo(path).symLinkTarget();
        qDebug() << Q_FUNC_INFO << "the hive file is a link, read through it:" << path << "->" << hive->linkTarget;
    }
    bool missing = false;
    QString reason;
    if (!readHiveBytes(path, &hive->bytes, &missing, &reason)) {
        qDebug() << Q_FUNC_INFO << reason;
        return fail(error, reason);
    }
    if (missing)
        return true;
    const QString text = QString::fromUtf8(hive->bytes);
    parseHive(hiveName, text, hive);
    // Bytes that are not UTF-8 would come back as replacement characters.
    if (text.toUtf8() != hive->bytes)
        hive->unreadableLines = qMax(hive->unreadableLines, 1);
    return true;
}

// Keeps the file as it was beside the hive before a rewrite drops the lines
// it could not read; without that copy the rewrite does not happen.
bool backUpUnreadable(const QString &hiveName, const Hive &hive, QString *error)
{
    const QString base = hiveFile(hiveName) + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copyError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = attempt == 0 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (KdSafeFile::createNew(path, hive.bytes, &copyError)) {
            qDebug() << "registry hive" << hiveFile(hiveName) << "has" << hive.unreadableLines
                     << "unreadable lines; kept the file as" << path << "before rewriting it";
            return true;
        }
        if (!QFileInfo::exists(path) && !KdSafeFile::isLink(path))
            break;
    }
    return fail(error, QStringLiteral("not rewriting the hive file %1 with %2 unreadable lines, no copy of it can be kept: %3")
                           .arg(hiveFile(hiveName)).arg(hive.unreadableLines).arg(copyError));
}

// Replaces the hive file in one rename: readers see the old or the new file,
// and a link in its place is replaced, not written through.
bool saveHive(const QString &hiveName, const Hive &hive, QString *error)
{
    QString reason;
    if (!KdSafeFile::replace(hiveFile(hiveName), serializeHive(hiveName, hive), kHivePermissions, &reason))
        return fail(error, QStringLiteral("cannot write the hive file %1 (%2)").arg(hiveFile(hiveName), reason));
    if (!hive.linkTarget.isEmpty()) {
        qDebug() << "registry hive" << hiveFile(hiveName) << "was a link to" << hive.linkTarget
                 << "; its entries are now in a file of its own there, and" << hive.linkTarget << "is left as it was";
    }
    return true;
}

QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::LockFailedError: return QStringLiteral("another process holds the lock");
    case QLockFile::PermissionError: return QStringLiteral("no permission to create the lock file");
    case QLockFile::UnknownError: break;
    case QLockFile::NoError: break;
    }
    return QStringLiteral("the lock file cannot be created");
}

enum class Change { Failed, Unchanged, Changed };

// Read-modify-write under a lock shared with other processes (an uninstaller
// may write at the same time), re-reading the file inside the lock.
// `missing` is the failure when the folder of the hives does not exist and
// may not be created; empty when it may be.
template <typename Modify>
bool modifyHive(const QString &hive, const QString &missing, Modify modify, QString *error)
{
    const QString directory = hiveDirectory();
    if (!QFileInfo::exists(directory)) {
        if (!missing.isEmpty())
            return fail(error, missing);
        errno = 0;
        if (!QDir().mkpath(directory)) {
            const QString reason = errno ? KdError::systemText(errno) : QStringLiteral("unknown error");
            return fail(error, QStringLiteral("cannot create the registry folder %1: %2").arg(directory, reason));
        }
    }
    QMutexLocker threadLock(&hiveMutex());
    const QString lockPath = hiveFile(hive) + QStringLiteral(".lock");
    // Our lock files are plain files; a link there is removed, never followed.
    if (KdSafeFile::isLink(lockPath)) {
        qDebug() << Q_FUNC_INFO << "removing a link in place of the lock file" << lockPath;
        QFile::remove(lockPath);
    }
    QLockFile processLock(lockPath);
    if (!processLock.tryLock(kLockWaitMs)) {
        qDebug() << Q_FUNC_INFO << "cannot lock the hive" << hive << "within" << kLockWaitMs << "ms:"
                 << lockErrorText(processLock.error()) << lockPath;
        return fail(error, QStringLiteral("cannot lock the hive file %1 within %2 ms: %3 (%4)")
                               .arg(hiveFile(hive)).arg(kLockWaitMs).arg(lockErrorText(processLock.error()), lockPath));
    }
    Hive loaded;
    if (!loadHive(hive, &loaded, error))
        return false;
    switch (modify(loaded.root, error)) {
    case Change::Failed: return false;
    case Change::Unchanged: return true;
    case Change::Changed:
        if (loaded.unreadableLines > 0 && !backUpUnreadable(hive, loaded, error))
            return false;
        return saveHive(hive, loaded, error);
    }
    return false;
}

QString missingKeyText(const QString &keyPath)
{
    return QStringLiteral("the registry key %1 does not exist").arg(keyPath);
}

// Removes the key below root; false when there was none.
bool removeKey(RegKey &root, const QStringList &keys)
{
    RegKey *parent = findKey(root, keys.mid(0, keys.size() - 1));
    const RegKey *doomed = parent ? childNamed(*parent, keys.last()) : nullptr;
    if (!doomed)
        return false;
    parent->children.erase(parent->children.begin() + (doomed - parent->children.data()));
    reindexChildren(*parent);
    return true;
}

// Looks the key up in a fresh read of its hive; nullptr when it is missing.
bool readKey(const KeyPath &path, Hive *hive, RegKey **key)
{
    if (!path.valid || !loadHive(path.hive, hive))
        return false;
    *key = findKey(hive->root, path.keys);
    return *key != nullptr;
}

template <typename Items>
QStringList namesOf(const Items &items)
{
    QStringList names;
    for (const auto &item : items)
        names.append(item.name);
    return names;
}

} // namespace

bool keyExists(const QString &keyPath)
{
    Hive hive;
    RegKey *key = nullptr;
    return readKey(parseKeyPath(keyPath), &hive, &key);
}

QVariant value(const QString &keyPath, const QString &name, const QVariant &defaultValue)
{
    Hive hive;
    RegKey *key = nullptr;
    if (!readKey(parseKeyPath(keyPath), &hive, &key))
        return defaultValue;
    const RegValue *found = valueNamed(*key, effectiveValueName(name));
    return found ? found->data : defaultValue;
}

bool setValue(const QString &keyPath, const QString &name, const QString &data, QString *error)
{
    return setValues(keyPath, {qMakePair(name, data)}, error);
}

bool setValues(const QString &keyPath, const QList<QPair<QString, QString>> &values, QString *error)
{
    const KeyPath path = parseChecked(keyPath, error);
    if (!path.valid)
        return false;
    return modifyHive(path.hive, QString(), [&](RegKey &root, QString *) {
        RegKey &key = ensureKey(root, path.keys);
        for (const auto &value : values)
            storeValue(key, effectiveValueName(value.first), value.second);
        return Change::Changed;
    }, error);
}

bool setValueInExistingKey(const QString &keyPath, const QString &name, const QVariant &data, QString *error)
{
    const KeyPath path = parseChecked(keyPath, error);
    if (!path.valid)
        return false;
    if (!keyExists(keyPath))
        return fail(error, missingKeyText(keyPath));
    if (encodeValue(data).isEmpty())
        return fail(error, QStringLiteral("cannot store a value of type %1 in %2").arg(QLatin1String(data.typeName()), keyPath));
    // A hive root always exists, even before its file does.
    return modifyHive(path.hive, path.keys.isEmpty() ? QString() : missingKeyText(keyPath),
                      [&](RegKey &root, QString *changeError) {
        RegKey *key = findKey(root, path.keys);
        if (!key) {
            fail(changeError, missingKeyText(keyPath));  // deleted by another process meanwhile
            return Change::Failed;
        }
        storeValue(*key, effectiveValueName(name), data);
        return Change::Changed;
    }, error);
}

bool createKey(const QString &keyPath, QString *error)
{
    const KeyPath path = parseChecked(keyPath, error);
    if (!path.valid)
        return false;
    if (keyExists(keyPath))
        return true;
    return modifyHive(path.hive, QString(), [&](RegKey &root, QString *) {
        if (findKey(root, path.keys))
            return Change::Unchanged;
        ensureKey(root, path.keys);
        return Change::Changed;
    }, error);
}

bool deleteKey(const QString &keyPath, QString *error)
{
    const KeyPath path = parseDeletable(keyPath, error);
    if (!path.valid)
        return false;
    if (!keyExists(keyPath))
        return true;
    return modifyHive(path.hive, missingKeyText(keyPath), [&](RegKey &root, QString *) {
        return removeKey(root, path.keys) ? Change::Changed : Change::Unchanged;
    }, error);
}

bool replaceKeys(const QStringList &removed, const QList<Write> &writes, QString *error)
{
    Replacement replacement;
    if (!checkReplacement(removed, writes, &replacement, error))
        return false;
    if (replacement.hive.isEmpty())
        return true;
    return modifyHive(replacement.hive, QString(), [&](RegKey &root, QString *) {
        for (const KeyPath &path : qAsConst(replacement.removed))
            removeKey(root, path.keys);
        for (int i = 0; i < writes.size(); ++i)
            storeValue(ensureKey(root, replacement.writes.at(i).keys), effectiveValueName(writes.at(i).name),
                       writes.at(i).data);
        return Change::Changed;
    }, error);
}

QStringList valueNames(const QString &keyPath)
{
    Hive hive;
    RegKey *key = nullptr;
    return readKey(parseKeyPath(keyPath), &hive, &key) ? namesOf(key->values) : QStringList();
}

QStringList childKeys(const QString &keyPath)
{
    Hive hive;
    RegKey *key = nullptr;
    return readKey(parseKeyPath(keyPath), &hive, &key) ? namesOf(key->children) : QStringList();
}

QString hiveFilePath(const QString &keyPath)
{
    const KeyPath path = parseKeyPath(keyPath);
    return path.valid ? hiveFile(path.hive) : QString();
}

} // namespace KdRegistry
