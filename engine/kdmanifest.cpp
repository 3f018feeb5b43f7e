#include "kdmanifest.h"

#include "kderror.h"

#include "kdflush.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace KdManifest {

QString fileName()
{
    return QStringLiteral("install.manifest");
}

QString header()
{
    return QStringLiteral("# kdsetup manifest 1");
}

bool listTree(const QString &versionDir, QStringList *entries, QString *error)
{
    const QDir root(versionDir);
    if (!root.exists())
        return KdError::fail(error, QStringLiteral("no such folder ") + versionDir);
    QStringList found;
    QDirIterator it(versionDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = root.relativeFilePath(info.filePath());
        if (relative == fileName())
            continue;
        if (relative.contains(QLatin1Char('\n')) || relative.contains(QLatin1Char('\r')))
            return KdError::fail(error, QStringLiteral("a name holds a line break: ") + relative);
        if (info.isDir() && !info.isSymLink())
            relative += QLatin1Char('/');
        found.append(relative);
    }
    // In code-point order "a/" sorts before "a/b": a folder comes before its
    // contents.
    std::sort(found.begin(), found.end());
    *entries = found;
    return true;
}

bool write(const QString &versionDir, QString *error)
{
    QStringList entries;
    if (!listTree(versionDir, &entries, error))
        return false;
    QByteArray text = header().toUtf8() + '\n';
    for (const QString &entry : entries)
        text += entry.toUtf8() + '\n';
    QSaveFile file(QDir(versionDir).filePath(fileName()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return KdError::fail(error, QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    // What is renamed into place afterwards survives a power cut whole: the
    // tree and its manifest reach the disk before the rename.
    return KdFlush::fileSystemToDisk(versionDir, error);
}

bool read(const QString &manifestPath, QStringList *entries, QString *error)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return KdError::fail(error, QStringLiteral("cannot read %1: %2").arg(manifestPath, file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != header())
        return KdError::fail(error, QStringLiteral("no manifest header in ") + manifestPath);
    QStringList found;
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            found.append(lines.at(i));
    }
    *entries = found;
    return true;
}

} // namespace KdManifest
