#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// The registry the installer writes its registration into. A key path is
// written the Windows way: "HKEY_LOCAL_MACHINE\Software\Vendor\Product"; the
// first component names the hive, the rest is the key. The value name "." is
// the key's default value (the empty name of the Win32 API means the same).
//
// Key and value names compare ignoring case (the first spelling is kept),
// only '\' separates keys (a name may hold '/', blanks, any Unicode), and an
// unknown hive or an empty key component makes the path invalid: every call
// then fails or reads the default. Types stored: strings, DWORD (int, uint),
// QWORD (64-bit integers) and binary (QByteArray); other values convertible
// to a string are stored as strings, and lists are refused. A DWORD reads
// back as int, a QWORD as qlonglong.
//
// Every call that changes the registry returns false on failure and sets
// *error (when given) to why: the key, and the hive file, lock or Win32 error
// at fault.
//
// On Windows this is the system registry as a 32-bit program sees it: every
// call uses the 32-bit view (KEY_WOW64_32KEY), so a 64-bit build reads and
// writes HKEY_LOCAL_MACHINE\Software\WOW6432Node like the 32-bit installer
// does. What another program stored is read with care: a string without its
// terminator or with an odd byte count reads up to its last whole character
// (or its first NUL), an expandable string is returned unexpanded, a
// multi-string as a QStringList, a DWORD or QWORD of the wrong size and
// every other type as its bytes (QByteArray).
//
// Elsewhere the registry is kept in one human-readable INI file per hive
// (HKEY_CURRENT_USER.ini, ...) under GenericConfigLocation/installer-registry/.
// Every write replaces the hive file atomically. Each call reads the file
// afresh, and writers hold a lock file beside the hive, so an installer and an
// uninstaller running at once see each other's changes and lose none. A hive
// file is refused (reads fail, writes fail) above 4 MB. Lines that cannot be
// read are kept: before the first rewrite drops them, the whole file is copied
// beside the hive as "<hive>.ini.unreadable-<time>" and the log says so.
// Comment lines (';' or '#') survive a rewrite next to the line they preceded.
// A link in place of the hive is read through (another program's entries are
// in what it leads to, unless that is no regular file: then reads give the
// default and writes fail); a write replaces the link by a file of its own
// holding every entry, leaves the link's target as it was and names it in
// the log. Links in place of the temporary or the lock file are replaced,
// never written through. The contents are untrusted: only the size limit,
// the syntax above and the types listed decide what is read.
namespace KdRegistry {

// True when the key exists (it has values or sub-keys, or was created).
bool keyExists(const QString &keyPath);

// The value, or defaultValue when the key or the value is missing.
QVariant value(const QString &keyPath, const QString &name,
               const QVariant &defaultValue = QVariant());

// Writes a string value, creating the key (and its parents) when missing.
bool setValue(const QString &keyPath, const QString &name, const QString &data, QString *error = nullptr);

// Writes several string values into one key, all or none of them (see
// replaceKeys).
bool setValues(const QString &keyPath, const QList<QPair<QString, QString>> &values,
               QString *error = nullptr);

// Writes a value only into a key that already exists; never creates the key.
// Returns false when the key is missing or the write fails.
bool setValueInExistingKey(const QString &keyPath, const QString &name,
                           const QVariant &data, QString *error = nullptr);

// Creates the key without values (a no-op when it exists).
bool createKey(const QString &keyPath, QString *error = nullptr);

// Removes the key with all its values and every sub-key. A missing key is not
// an error. Never removes a hive root itself (a path without a key part).
bool deleteKey(const QString &keyPath, QString *error = nullptr);

// One value for replaceKeys: a string, or any type listed above (an int is
// a DWORD: REG_DWORD on Windows, "dword:" in the INI store).
struct Write
{
    QString keyPath;
    QString name;
    QVariant data;
};

// Deletes every key of `removed` (with its values and sub-keys), then stores
// every write (creating keys): afterwards all of it has happened or nothing
// has. Every path must name the same hive and is checked before anything
// changes; a hive root is never deleted. False when nothing was changed.
// The INI registry does it in one save of the hive. The Windows registry has
// no such save: the removed keys and the values the writes replace are read
// first, and when a deletion or a write fails everything done is undone
// (created keys deleted, earlier values and removed keys written back) before
// false is returned. Other programs may see the steps in between, and a
// removed key that comes back has its values and sub-keys but the default
// security of a new key; if the undo itself fails the log says what is left.
bool replaceKeys(const QStringList &removed, const QList<Write> &writes, QString *error = nullptr);

QStringList valueNames(const QString &keyPath);
QStringList childKeys(const QString &keyPath);

// The file that holds the hive named by the key path's first component; empty
// for an invalid path, and always empty on Windows (the system keeps its hives).
QString hiveFilePath(const QString &keyPath);

} // namespace KdRegistry
