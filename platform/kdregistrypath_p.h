#pragma once

#include "kdregistry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// What every implementation of KdRegistry shares: the key path syntax, the
// default value's name, which QVariant types can be stored and the checks
// replaceKeys makes before it changes anything. Used only inside the
// platform library.
namespace KdRegistry {

struct KeyPath {
    bool valid = false;
    QString hive;       // canonical hive name, e.g. HKEY_LOCAL_MACHINE
    QStringList keys;   // components below the hive root
};

// "HIVE\A\B\" -> hive and [A, B]. Only '\' separates (a key name may hold
// '/'); one trailing '\' is accepted, any other empty component is refused,
// and so is a hive name that is none of the five predefined ones.
KeyPath parseKeyPath(const QString &keyPath);

// The same, with *error set to why a refused path is refused.
KeyPath parseChecked(const QString &keyPath, QString *error);

// The same for a key about to be deleted: a hive root is refused too (the
// result is then not valid).
KeyPath parseDeletable(const QString &keyPath, QString *error);

// "." names the key's default value; an empty name (as in the Win32 API)
// means the same and is turned into ".".
extern const QString kDefaultValueName;
QString effectiveValueName(const QString &name);

enum class ValueKind { Unsupported, String, Dword, Qword, Binary };

// How a value is stored: 32-bit integers as DWORD, 64-bit ones as QWORD, byte
// arrays as binary, strings and whatever else converts to a string as a
// string. Lists and invalid values cannot be stored.
ValueKind valueKind(const QVariant &data);

// The parsed paths of a replaceKeys call, all in one hive.
struct Replacement {
    QString hive;                // empty when there is nothing to do
    QList<KeyPath> removed;
    QList<KeyPath> writes;       // in the order of the writes
};

// Parses and checks every path of replaceKeys before anything is changed:
// all valid, all in one hive, no hive root among the removed keys.
bool checkReplacement(const QStringList &removed, const QList<Write> &writes, Replacement *replacement,
                      QString *error);

} // namespace KdRegistry
