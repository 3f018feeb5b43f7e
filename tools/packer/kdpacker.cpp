#include "kdpacker.h"

#include "kderror.h"

#include "kdziparchive.h"
#include "kdzipnames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace {

constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 Max16 = 0xFFFFu;
constexpr quint16 MethodStored = KdZipArchive::MethodStored;
constexpr quint16 MethodDeflate = KdZipArchive::MethodDeflated;
constexpr int OsCodeMsDos = 0;
constexpr qint64 CopyChunk = 1024 * 1024;

QString quoted(const QByteArray &name)
{
    return QLatin1Char('"') + QString::fromUtf8(name) + QLatin1Char('"');
}

QString entryText(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

// "a/b/c.txt" -> "a/b/", "a/b/" -> "a/", "a" -> "".
QByteArray parentDirectory(const QByteArray &name)
{
    const int from = name.endsWith('/') ? name.size() - 2 : name.size() - 1;
    const int cut = name.lastIndexOf('/', from);
    return cut < 0 ? QByteArray() : name.left(cut + 1);
}

struct Finding
{
    QString entry;
    QString problem;
    bool inSource = false; // the tree being packed is at fault, not the archive being written
};

// What the payload dialect asks of an entry beyond being readable.
QString dialectProblem(const KdZipEntry &entry)
{
    const bool directoryName = entry.rawName.endsWith('/');
    if (directoryName && !entry.isDirectory())
        return QStringLiteral("directory without the MS-DOS directory bit 0x10");
    if (!directoryName && entry.isDirectory())
        return QStringLiteral("MS-DOS directory bit 0x10 on a name without a trailing \"/\"");
    if (directoryName && entry.uncompressedSize != 0)
        return QStringLiteral("directory entry with data");
    return QString();
}

QString orderProblem(const KdZipEntry &entry, const QSet<QByteArray> &seenDirectories,
                     const QSet<QByteArray> &seenNames, const QSet<QByteArray> &allNames)
{
    if (seenNames.contains(entry.rawName))
        return QStringLiteral("duplicate entry");
    const QByteArray parent = parentDirectory(entry.rawName);
    if (parent.isEmpty() || seenDirectories.contains(parent))
        return QString();
    if (allNames.contains(parent))
        return QStringLiteral("comes before its directory %1").arg(quoted(parent));
    return QStringLiteral("its directory %1 has no entry of its own").arg(quoted(parent));
}

// The directories above `name` that have no entry of their own, outermost
// first, leaving out those already in `present` (which grows by them).
QVector<QByteArray> missingParents(const QByteArray &name, const QSet<QByteArray> &allNames,
                                   QSet<QByteArray> *present)
{
    QVector<QByteArray> missing;
    // A name the contract refuses implies no directories (and "/x" none that end).
    if (!KdZipNames::payloadProblem(name).isEmpty())
        return missing;
    for (QByteArray parent = parentDirectory(name); !parent.isEmpty(); parent = parentDirectory(parent)) {
        if (allNames.contains(parent) || present->contains(parent))
            break;
        missing.prepend(parent);
    }
    for (const QByteArray &directory : qAsConst(missing))
        present->insert(directory);
    return missing;
}

// With `missingDirectoriesAllowed`, a directory without an entry of its own
// counts as present (addDirectories() then gives it one); every other rule holds.
bool checkEntries(const KdZipArchive &archive, const QVector<KdZipEntry> &entries, Finding *finding,
                  bool missingDirectoriesAllowed = false)
{
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    QSet<QByteArray> seenNames;
    QSet<QByteArray> seenDirectories;
    QSet<QByteArray> added;
    for (const KdZipEntry &entry : entries) {
        if (missingDirectoriesAllowed) {
            for (const QByteArray &directory : missingParents(entry.rawName, allNames, &added)) {
                QString problem = KdZipNames::payloadProblem(directory);
                if (!problem.isEmpty()) {
                    *finding = {entryText(directory), problem};
                    return false;
                }
                seenDirectories.insert(directory);
            }
        }
        QString problem = KdZipNames::payloadProblem(entry.rawName);
        if (problem.isEmpty())
            problem = archive.entryProblem(entry);
        if (problem.isEmpty())
            problem = dialectProblem(entry);
        if (problem.isEmpty())
            problem = orderProblem(entry, seenDirectories, seenNames, allNames);
        if (!problem.isEmpty()) {
            *finding = {entryText(entry.rawName), problem};
            return false;
        }
        seenNames.insert(entry.rawName);
        if (entry.rawName.endsWith('/'))
            seenDirectories.insert(entry.rawName);
    }
    return true;
}

// One entry of the archive being written, in the order it is written.
struct PackEntry
{
    QByteArray name;
    QString path;
    bool directory = false;
    bool executable = false;
};

// Walks the tree without following links; anything but plain files and
// directories is refused, since its meaning would change on the target.
bool collectTree(const QString &dirPath, const QByteArray &prefix, QVector<PackEntry> *entries, Finding *finding)
{
    const QDir dir(dirPath);
    if (!dir.isReadable()) {
        *finding = {entryText(prefix), QStringLiteral("directory cannot be read")};
        return false;
    }
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &info : infos) {
        PackEntry entry;
        entry.path = info.filePath();
        entry.directory = info.isDir() && !info.isSymLink();
        entry.name = prefix + info.fileName().toUtf8() + (entry.directory ? "/" : "");
        entry.executable = info.permission(QFile::ExeOwner);
        QString problem = KdPacker::nameProblem(entry.name);
        if (problem.isEmpty() && info.isSymLink())
            problem = QStringLiteral("symbolic link (not packed; put the file or directory itself there)");
        if (problem.isEmpty() && !entry.directory && !info.isFile())
            problem = QStringLiteral("neither a regular file nor a directory");
        if (problem.isEmpty() && info.size() >= qint64(Max32))
            problem = QStringLiteral("larger than 4 GiB (ZIP64 is not allowed)");
        if (!problem.isEmpty()) {
            *finding = {entryText(entry.name), problem};
            return false;
        }
        entries->append(entry);
        if (entry.directory && !collectTree(entry.path, entry.name, entries, finding))
            return false;
    }
    return true;
}

QuaZipNewInfo newInfo(const PackEntry &entry)
{
    // A fixed time keeps the archive identical from build to build.
    static const QDateTime fixedTime(QDate(1980, 1, 1), QTime(0, 0));
    QuaZipNewInfo info(QString::fromLatin1(entry.name));
    info.dateTime = fixedTime;
    if (entry.directory)
        info.externalAttr = KdPacker::DirectoryAttributes;
    else
        info.externalAttr = entry.executable ? KdPacker::ExecutableAttributes : KdPacker::FileAttributes;
    return info;
}

Finding sourceProblem(const PackEntry &entry, const QString &problem)
{
    return {entryText(entry.name), problem, true};
}

Finding archiveProblem(const PackEntry &entry, const QString &problem)
{
    return {entryText(entry.name), problem, false};
}

Finding writeDirectory(QuaZip *zip, const PackEntry &entry)
{
    QuaZipFile out(zip);
    if (out.open(QIODevice::WriteOnly, newInfo(entry), nullptr, 0, MethodStored, 0))
        out.close();
    if (out.getZipError() != ZIP_OK)
        return archiveProblem(entry, QStringLiteral("cannot be added (zip error %1)").arg(out.getZipError()));
    return Finding();
}

Finding writeFile(QuaZip *zip, const PackEntry &entry)
{
    QFile in(entry.path);
    if (!in.open(QIODevice::ReadOnly))
        return sourceProblem(entry, QStringLiteral("cannot be read: %1").arg(in.errorString()));
    QuaZipFile out(zip);
    if (!out.open(QIODevice::WriteOnly, newInfo(entry), nullptr, 0, MethodDeflate, Z_DEFAULT_COMPRESSION))
        return archiveProblem(entry, QStringLiteral("cannot be added (zip error %1)").arg(out.getZipError()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(CopyChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return sourceProblem(entry, QStringLiteral("cannot be read: %1").arg(in.errorString()));
        if (out.write(chunk) != chunk.size())
            return archiveProblem(entry, QStringLiteral("cannot be written (zip error %1)").arg(out.getZipError()));
    }
    out.close();
    if (out.getZipError() != ZIP_OK)
        return archiveProblem(entry, QStringLiteral("cannot be written (zip error %1)").arg(out.getZipError()));
    return Finding();
}

bool writeArchive(const QString &zipPath, const QVector<PackEntry> &entries, Finding *finding)
{
    QuaZip zip(zipPath);
    zip.setOsCode(OsCodeMsDos);
    zip.setZip64Enabled(false);
    zip.setUtf8Enabled(false);
    zip.setDataDescriptorWritingEnabled(false);
    if (!zip.open(QuaZip::mdCreate)) {
        *finding = {QString(), QStringLiteral("cannot be created (zip error %1)").arg(zip.getZipError())};
        return false;
    }
    for (const PackEntry &entry : entries) {
        *finding = entry.directory ? writeDirectory(&zip, entry) : writeFile(&zip, entry);
        if (!finding->problem.isEmpty()) {
            zip.close();
            return false;
        }
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK) {
        *finding = {QString(), QStringLiteral("cannot be completed (zip error %1)").arg(zip.getZipError())};
        return false;
    }
    return true;
}

bool isInside(const QString &path, const QString &dir)
{
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString absolutePath = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + QLatin1Char('/');
    return !canonicalDir.isEmpty() && absolutePath.startsWith(canonicalDir + QLatin1Char('/'));
}

// "<file>: <problem>" and "<file>: <entry>: <problem>".
bool fail(QString *error, const QString &file, const QString &problem)
{
    return KdError::fail(error, file + QStringLiteral(": ") + problem);
}

bool fail(QString *error, const QString &file, const QString &entry, const QString &problem)
{
    return fail(error, file, entry + QStringLiteral(": ") + problem);
}

// `openProblem`: what opening the archive reported, empty when it opened.
bool checkArchive(const KdZipArchive &archive, const QString &openProblem, const QString &displayName,
                  QString *error, bool missingDirectoriesAllowed = false)
{
    if (!openProblem.isEmpty())
        return fail(error, displayName, openProblem);
    if (archive.entryCount() == 0)
        return fail(error, displayName, QStringLiteral("archive is empty"));
    QVector<KdZipEntry> entries;
    QString problem;
    if (!archive.readDirectory(&entries, &problem))
        return fail(error, displayName, problem);
    Finding finding;
    if (!checkEntries(archive, entries, &finding, missingDirectoriesAllowed))
        return fail(error, displayName, finding.entry, finding.problem);
    return true;
}

// Copies the entry QuaZip stands on into `out` as it is stored: compressed
// data, CRC, sizes, attributes and time unchanged.
bool copyRaw(QuaZip *in, QuaZip *out, QString *problem)
{
    QuaZipFileInfo64 info;
    if (!in->getCurrentFileInfo(&info)) {
        *problem = QStringLiteral("cannot be read (zip error %1)").arg(in->getZipError());
        return false;
    }
    QuaZipFile source(in);
    int method = 0;
    int level = 0;
    if (!source.open(QIODevice::ReadOnly, &method, &level, true)) {
        *problem = QStringLiteral("cannot be read (zip error %1)").arg(source.getZipError());
        return false;
    }
    const QByteArray data = source.readAll();
    source.close();
    QuaZipNewInfo newInfo(info.name);
    newInfo.dateTime = info.dateTime;
    newInfo.externalAttr = info.externalAttr;
    newInfo.internalAttr = info.internalAttr;
    newInfo.uncompressedSize = info.uncompressedSize;
    QuaZipFile target(out);
    if (data.size() != qint64(info.compressedSize)
        || !target.open(QIODevice::WriteOnly, newInfo, nullptr, info.crc, method, level, true)
        || target.write(data) != data.size()) {
        *problem = QStringLiteral("cannot be copied (zip error %1)").arg(target.getZipError());
        return false;
    }
    target.close(); // raw: the CRC and size given at open() are written
    if (target.getZipError() != ZIP_OK) {
        *problem = QStringLiteral("cannot be copied (zip error %1)").arg(target.getZipError());
        return false;
    }
    return true;
}

// Writes `entries` of `zipPath` into `outPath`, each missing directory as a
// stored, empty entry of its own just before the first entry inside it.
bool writeWithDirectories(const QString &zipPath, const QVector<KdZipEntry> &entries, const QString &outPath,
                          QString *error)
{
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    QuaZip in(zipPath);
    QuaZip out(outPath);
    out.setOsCode(OsCodeMsDos);
    out.setZip64Enabled(false);
    out.setUtf8Enabled(false);
    out.setDataDescriptorWritingEnabled(false);
    if (!in.open(QuaZip::mdUnzip) || !out.open(QuaZip::mdCreate))
        return fail(error, outPath, QStringLiteral("cannot be created"));
    QSet<QByteArray> added;
    QString problem;
    bool ok = in.goToFirstFile();
    for (const KdZipEntry &entry : entries) {
        for (const QByteArray &directory : missingParents(entry.rawName, allNames, &added)) {
            PackEntry made;
            made.name = directory;
            made.directory = true;
            const Finding finding = writeDirectory(&out, made);
            if (!finding.problem.isEmpty())
                return fail(error, outPath, finding.entry, finding.problem);
        }
        // QuaZip walks the central directory in the same order as readDirectory().
        if (!ok || !copyRaw(&in, &out, &problem))
            return fail(error, outPath, entryText(entry.rawName), problem.isEmpty() ? QStringLiteral("cannot be read") : problem);
        ok = in.goToNextFile();
    }
    out.close();
    if (out.getZipError() != ZIP_OK)
        return fail(error, outPath, QStringLiteral("cannot be completed (zip error %1)").arg(out.getZipError()));
    return true;
}

// Reads back what pack() wrote; errors name the final archive.
bool checkWritten(const QString &partPath, const QString &zipPath, QString *error)
{
    KdZipArchive archive;
    QString problem;
    archive.open(partPath, &problem);
    return checkArchive(archive, problem, zipPath, error);
}

} // namespace

namespace KdPacker {

QString nameProblem(const QByteArray &name)
{
    return KdZipNames::payloadProblem(name);
}

bool pack(const QString &sourceDir, const QString &zipPath, QString *error)
{
    const QFileInfo source(sourceDir);
    if (!source.isDir())
        return fail(error, sourceDir, source.exists() ? QStringLiteral("not a directory") : QStringLiteral("does not exist"));
    if (!QDir(sourceDir).isReadable())
        return fail(error, sourceDir, QStringLiteral("directory cannot be read"));
    if (isInside(zipPath, sourceDir))
        return fail(error, zipPath, QStringLiteral("lies inside the directory being packed"));

    QVector<PackEntry> entries;
    Finding finding;
    if (!collectTree(sourceDir, QByteArray(), &entries, &finding))
        return fail(error, sourceDir, finding.entry, finding.problem);
    if (entries.isEmpty())
        return fail(error, sourceDir, QStringLiteral("directory is empty"));
    if (entries.size() >= Max16)
        return fail(error, sourceDir, QStringLiteral("more than 65534 entries (ZIP64 is not allowed)"));
    // Byte order puts "a/" before "a/b" (a prefix sorts first), so every
    // directory precedes its contents.
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry &a, const PackEntry &b) { return a.name < b.name; });

    // Written under a temporary name, checked, then moved into place, so a
    // failed run never leaves a plausible-looking archive behind.
    const QString partPath = zipPath + QStringLiteral(".part");
    if (!writeArchive(partPath, entries, &finding)) {
        QFile::remove(partPath);
        const QString file = finding.inSource ? sourceDir : zipPath;
        return finding.entry.isEmpty() ? fail(error, file, finding.problem) : fail(error, file, finding.entry, finding.problem);
    }
    if (!checkWritten(partPath, zipPath, error)) {
        QFile::remove(partPath);
        return false;
    }
    if (QFileInfo::exists(zipPath) && !QFile::remove(zipPath)) {
        QFile::remove(partPath);
        return fail(error, zipPath, QStringLiteral("cannot be replaced"));
    }
    if (!QFile::rename(partPath, zipPath)) {
        QFile::remove(partPath);
        return fail(error, zipPath, QStringLiteral("cannot be written"));
    }
    return true;
}

bool check(const QString &zipPath, QString *error)
{
    return checkWritten(zipPath, zipPath, error);
}

bool addDirectories(const QString &zipPath, const QString &outPath, int *added, QString *error)
{
    KdZipArchive archive;
    QString problem;
    archive.open(zipPath, &problem);
    if (!checkArchive(archive, problem, zipPath, error, true))
        return false;
    QVector<KdZipEntry> entries;
    if (!archive.readDirectory(&entries, &problem))
        return fail(error, zipPath, problem);
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    QSet<QByteArray> missing;
    for (const KdZipEntry &entry : entries)
        missingParents(entry.rawName, allNames, &missing);
    *added = missing.size();
    if (missing.isEmpty())
        return true;
    if (missing.size() + entries.size() >= Max16)
        return fail(error, zipPath, QStringLiteral("more than 65534 entries with its directories (ZIP64 is not allowed)"));
    if (!writeWithDirectories(zipPath, entries, outPath, error)) {
        QFile::remove(outPath);
        return false;
    }
    // The copy meets every rule, the directories' included.
    if (!checkWritten(outPath, zipPath, error)) {
        QFile::remove(outPath);
        return false;
    }
    return true;
}

bool check(QIODevice *device, const QString &displayName, QString *error)
{
    if (!device->isOpen() || !device->isReadable() || device->isSequential())
        return fail(error, displayName, QStringLiteral("not an open, seekable file"));
    if (!device->seek(0))
        return fail(error, displayName, QStringLiteral("cannot be read"));
    const QByteArray bytes = device->readAll();
    if (bytes.size() != device->size())
        return fail(error, displayName, QStringLiteral("cannot be read"));
    KdZipArchive archive;
    QString problem;
    archive.openData(bytes.constData(), bytes.size(), &problem);
    return checkArchive(archive, problem, displayName, error);
}

} // namespace KdPacker
