#pragma once

#include <QByteArray>
#include <QString>

// The rules for the names of archive entries, in one place.
//
// Two levels: a name that is unsafe would land outside the directory it is
// unpacked into, so nothing ever writes it; the payload dialect the
// installer's archives are made in is narrower still, so that an archive
// made anywhere unpacks the same way everywhere.
namespace KdZipNames {

// Why writing `name` below an output directory could reach outside it
// (empty, absolute, a drive letter, a ".." component with either separator,
// control characters), or an empty string when it is safe.
QString unsafeProblem(const QString &name);

// Why `name` breaks the payload dialect: unsafe, not plain ASCII, a
// backslash, a "." or empty component. Empty when it is fine.
QString payloadProblem(const QByteArray &name);

} // namespace KdZipNames
