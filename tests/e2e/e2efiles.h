#pragma once

// What end-to-end tests compare, on any system: an archive's files, an
// installed tree's files, log lines.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace E2e {

// Relative path -> bytes, for every file entry of a ZIP archive.
QMap<QString, QByteArray> zipFiles(const QString &zipPath);
// Relative path -> bytes, for every file below a directory (links included as their target).
QMap<QString, QByteArray> treeFiles(const QString &dir);

// Index of the first line containing `text` at or after `from`; -1 when none.
int indexOf(const QStringList &lines, const QString &text, int from = 0);
int countOf(const QStringList &lines, const QString &text);

} // namespace E2e
