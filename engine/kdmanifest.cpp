/*
 * Records what an installed folder holds in a text file inside that folder, and later checks the
 * folder against that record. write() takes the paths from listTree() and stores them below a
 * header, one UTF-8 path per line; isComplete() goes the other way through read() and parse().
 * Both directions share one convention: paths are relative to the version folder, and a trailing
 * "/" marks a real folder. The output lists are assigned only once everything has been accepted,
 * so a failure leaves the caller's list as it was.
 */
#include "kdmanifest.h"

#include "kderror.h"
#include "kdinstallpath.h"
#include "kdflush.h"
#include "kdsafefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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
    // Without FollowSymlinks the iterator lists a link to a folder but does not descend into it.
    QDirIterator it(versionDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = root.relativeFilePath(info.filePath());
        // The whole relative path is compared, so only the top-level manifest and work mark are
        // left out; "sub/install.manifest" is listed.
        if (relative == fileName() || relative == KdInstallPath::workMarkName())
            continue;
        // parse() splits at "\n" and drops a closing "\r", so such a name would be read back as a
        // different path.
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

// Call it once the tree is final: an entry added later is not in the list. `diskFull` is only
// handed to the replace step, not to the listing or the flush.
bool write(const QString &versionDir, QString *error, bool *diskFull)
{
    QStringList entries;
    if (!listTree(versionDir, &entries, error))
        return false;
    QByteArray text = header().toUtf8() + '\n';
    for (const QString &entry : entries)
        text += entry.toUtf8() + '\n';
    // KdSafeFile reads the temporary file back before it takes the
    // manifest's name, so a full disk never leaves an empty or cut manifest.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther;
    if (!KdSafeFile::replace(QDir(versionDir).filePath(fileName()), text, permissions, error, diskFull))
        return false;
    // What is renamed into place afterwards survives a power cut whole: the
    // tree and its manifest reach the disk before the rename.
    return KdFlush::fileSystemToDisk(versionDir, error);
}

qint64 maxBytes()
{
    // A product's file list is far below this.
    return 16 * 1024 * 1024;
}

namespace {

// Why a listed path is refused; empty when it is a relative path of plain
// components.
QString pathProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("an empty path");
    // QDir::filePath returns an absolute path unchanged, so such an entry would point outside the
    // version folder.
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("an absolute path");
    // Components are compared whole: "a/../b" is refused, "a..b" passes, and "a//b" fails on its
    // empty middle part.
    for (const QString &component : path.split(QLatin1Char('/'))) {
        if (component == QLatin1String(".."))
            return QStringLiteral("a path leaving the folder");
        if (component.isEmpty() || component == QLatin1String("."))
            return QStringLiteral("a path with an empty or \".\" component");
        if (component.contains(QChar(0)))
            return QStringLiteral("a path with a NUL character");
    }
    return QString();
}

} // namespace

bool parse(const QByteArray &text, QStringList *entries, QString *error)
{
    // split() yields at least one item even for empty text, so first() is valid and an empty file
    // fails on the header.
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (lines.first() != header())
        return KdError::fail(error, QStringLiteral("its first line is not \"%1\"").arg(header()));
    QStringList found;
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The line break after the last entry leaves an empty final item.
        if (line.isEmpty())
            continue;
        // The slash is dropped for the check only: "lib/" is checked as "lib" but kept whole for
        // isComplete(), while "lib//" still ends in an empty component and is refused.
        const QString path = line.endsWith(QLatin1Char('/')) ? line.left(line.size() - 1) : line;
        const QString problem = pathProblem(path);
        if (!problem.isEmpty())
            return KdError::fail(error, QStringLiteral("line %1 names %2: \"%3\"").arg(i + 1).arg(problem, line));
        found.append(line);
    }
    *entries = found;
    return true;
}

bool read(const QString &manifestPath, QStringList *entries, QString *error)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return KdError::fail(error, QStringLiteral("cannot read %1: %2").arg(manifestPath, file.errorString()));
    // One byte beyond the limit is enough to tell a file that is too large from one of exactly
    // 16777216 bytes, without loading the rest.
    const QByteArray text = file.read(maxBytes() + 1);
    if (text.size() > maxBytes())
        return KdError::fail(error, QStringLiteral("%1 is larger than %2 bytes").arg(manifestPath).arg(maxBytes()));
    QString problem;
    if (!parse(text, entries, &problem))
        return KdError::fail(error, QStringLiteral("refusing %1: %2").arg(manifestPath, problem));
    return true;
}

// Compares presence and kind only, not contents or sizes; unlisted extra files go unnoticed, and a
// manifest with just its header passes.
bool isComplete(const QString &versionDir, QString *error)
{
    QStringList listed;
    if (!read(QDir(versionDir).filePath(fileName()), &listed, error))
        return false;
    for (const QString &entry : qAsConst(listed)) {
        const QFileInfo info(QDir(versionDir).filePath(entry));
        const bool folder = entry.endsWith(QLatin1Char('/'));
        // exists() follows links and is false for a dangling one, which listTree() may have
        // recorded.
        if (!info.exists() && !info.isSymLink())
            return KdError::fail(error, QStringLiteral("%1 lacks %2").arg(versionDir, entry));
        // The same folder test as in listTree(): "bin/" fails when a file or a link to a folder
        // stands there.
        if (folder != (info.isDir() && !info.isSymLink()))
            return KdError::fail(error, QStringLiteral("%1 holds something else at %2").arg(versionDir, entry));
    }
    return true;
}

} // namespace KdManifest
