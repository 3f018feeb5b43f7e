/*
 * Reduces an archive, a directory tree and a log to plain values that a test can compare. Both
 * maps hold a file's bytes under its relative path, so an unpacked tree can be checked against its
 * archive key by key. An archive that does not open gives an empty map.
 */
#include "e2efiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace E2e {

QMap<QString, QByteArray> zipFiles(const QString &zipPath)
{
    QMap<QString, QByteArray> files;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return files;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        // Folder entries end in a slash; treeFiles() lists no folders either, so the keys stay
        // comparable.
        if (name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFile entry(&zip);
        if (entry.open(QIODevice::ReadOnly))
            files.insert(name, entry.readAll());
    }
    return files;
}

QMap<QString, QByteArray> treeFiles(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(dir);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(root.relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

int indexOf(const QStringList &lines, const QString &text, int from)
{
    // A negative start means 0; one past the end finds nothing.
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}

int countOf(const QStringList &lines, const QString &text)
{
    int count = 0;
    // A line counts once, however often it holds the text.
    for (const QString &line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

} // namespace E2e
