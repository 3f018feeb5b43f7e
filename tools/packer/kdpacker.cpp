#include "kdpacker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace {

// ZIP record signatures and sizes (PKWARE APPNOTE).
constexpr quint32 LocalHeaderSignature = 0x04034b50u;
constexpr quint32 CentralHeaderSignature = 0x02014b50u;
constexpr quint32 EndOfCentralDirSignature = 0x06054b50u;
constexpr quint32 Zip64LocatorSignature = 0x07064b50u;
constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndOfCentralDirSize = 22;
constexpr int Zip64LocatorSize = 20;
constexpr int MaxCommentSize = 0xFFFF;
constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint16 AesExtraId = 0x9901;
constexpr quint16 EncryptedFlag = 0x0001;
constexpr quint16 StrongEncryptionFlag = 0x0040;
constexpr quint32 MsDosDirectoryBit = 0x10u;
constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 Max16 = 0xFFFFu;
constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflate = Z_DEFLATED;
constexpr int OsCodeMsDos = 0;
constexpr qint64 CopyChunk = 1024 * 1024;

quint16 read16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 read32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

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

bool hasExtraField(const QByteArray &extra, quint16 id)
{
    int pos = 0;
    while (pos + 4 <= extra.size()) {
        if (read16(extra.constData() + pos) == id)
            return true;
        pos += 4 + read16(extra.constData() + pos + 2);
    }
    return false;
}

struct Finding
{
    QString entry;
    QString problem;
    bool inSource = false; // the tree being packed is at fault, not the archive being written
};

struct CentralEntry
{
    QByteArray name;
    QByteArray extra;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 diskStart = 0;
    quint32 externalAttributes = 0;
    quint32 localOffset = 0;
};

struct EndRecord
{
    qint64 position = -1;
    quint16 disk = 0;
    quint16 centralDisk = 0;
    quint16 entriesOnDisk = 0;
    quint16 entries = 0;
    quint32 centralSize = 0;
    quint32 centralOffset = 0;
};

bool readAt(QIODevice *device, qint64 offset, qint64 size, QByteArray *out)
{
    if (offset < 0 || size < 0 || offset + size > device->size() || !device->seek(offset))
        return false;
    *out = device->read(size);
    return out->size() == size;
}

// The end record is the last 22 bytes unless a comment follows it; its
// comment length must reach exactly to the end of the file.
EndRecord findEndRecord(QIODevice *device)
{
    EndRecord record;
    const qint64 fileSize = device->size();
    const qint64 tailSize = qMin<qint64>(fileSize, EndOfCentralDirSize + MaxCommentSize);
    QByteArray tail;
    if (tailSize < EndOfCentralDirSize || !readAt(device, fileSize - tailSize, tailSize, &tail))
        return record;
    for (int pos = tail.size() - EndOfCentralDirSize; pos >= 0; --pos) {
        const char *p = tail.constData() + pos;
        if (read32(p) != EndOfCentralDirSignature)
            continue;
        if (pos + EndOfCentralDirSize + read16(p + 20) != tail.size())
            continue;
        record.position = fileSize - tailSize + pos;
        record.disk = read16(p + 4);
        record.centralDisk = read16(p + 6);
        record.entriesOnDisk = read16(p + 8);
        record.entries = read16(p + 10);
        record.centralSize = read32(p + 12);
        record.centralOffset = read32(p + 16);
        break;
    }
    return record;
}

bool hasZip64Locator(QIODevice *device, const EndRecord &record)
{
    QByteArray locator;
    return record.position >= Zip64LocatorSize
           && readAt(device, record.position - Zip64LocatorSize, Zip64LocatorSize, &locator)
           && read32(locator.constData()) == Zip64LocatorSignature;
}

QString endRecordProblem(QIODevice *device, const EndRecord &record)
{
    if (record.position < 0)
        return QStringLiteral("not a ZIP archive (no end of central directory record)");
    if (hasZip64Locator(device, record) || record.entries == Max16 || record.centralSize == Max32
        || record.centralOffset == Max32)
        return QStringLiteral("ZIP64 end of central directory (ZIP64 is not allowed)");
    if (record.disk != 0 || record.centralDisk != 0 || record.entriesOnDisk != record.entries)
        return QStringLiteral("split over several disks");
    if (qint64(record.centralOffset) + record.centralSize > record.position)
        return QStringLiteral("central directory lies outside the archive");
    if (record.entries == 0)
        return QStringLiteral("archive is empty");
    return QString();
}

// Parses the central directory; a damaged record stops with a problem text.
QString readCentralDirectory(QIODevice *device, const EndRecord &record, QVector<CentralEntry> *entries)
{
    QByteArray directory;
    if (!readAt(device, record.centralOffset, record.centralSize, &directory))
        return QStringLiteral("central directory cannot be read");
    int pos = 0;
    for (int i = 0; i < record.entries; ++i) {
        const char *p = directory.constData() + pos;
        if (pos + CentralHeaderSize > directory.size() || read32(p) != CentralHeaderSignature)
            return QStringLiteral("central directory damaged at entry %1").arg(i + 1);
        const int nameSize = read16(p + 28);
        const int extraSize = read16(p + 30);
        const int commentSize = read16(p + 32);
        if (pos + CentralHeaderSize + nameSize + extraSize + commentSize > directory.size())
            return QStringLiteral("central directory damaged at entry %1").arg(i + 1);
        CentralEntry entry;
        entry.flags = read16(p + 8);
        entry.method = read16(p + 10);
        entry.compressedSize = read32(p + 20);
        entry.uncompressedSize = read32(p + 24);
        entry.diskStart = read16(p + 34);
        entry.externalAttributes = read32(p + 38);
        entry.localOffset = read32(p + 42);
        entry.name = directory.mid(pos + CentralHeaderSize, nameSize);
        entry.extra = directory.mid(pos + CentralHeaderSize + nameSize, extraSize);
        entries->append(entry);
        pos += CentralHeaderSize + nameSize + extraSize + commentSize;
    }
    return QString();
}

QString entryProblem(const CentralEntry &entry)
{
    const QString nameProblem = KdPacker::nameProblem(entry.name);
    if (!nameProblem.isEmpty())
        return nameProblem;
    if ((entry.flags & (EncryptedFlag | StrongEncryptionFlag)) || hasExtraField(entry.extra, AesExtraId))
        return QStringLiteral("encrypted (encryption is not allowed)");
    if (hasExtraField(entry.extra, Zip64ExtraId))
        return QStringLiteral("ZIP64 extra field (ZIP64 is not allowed)");
    if (entry.compressedSize == Max32 || entry.uncompressedSize == Max32 || entry.localOffset == Max32
        || entry.diskStart == Max16)
        return QStringLiteral("ZIP64 size or offset field (ZIP64 is not allowed)");
    if (entry.method != MethodStored && entry.method != MethodDeflate)
        return QStringLiteral("compression method %1 (only stored and deflate are allowed)").arg(entry.method);
    const bool directoryName = entry.name.endsWith('/');
    const bool directoryBit = entry.externalAttributes & MsDosDirectoryBit;
    if (directoryName && !directoryBit)
        return QStringLiteral("directory without the MS-DOS directory bit 0x10");
    if (!directoryName && directoryBit)
        return QStringLiteral("MS-DOS directory bit 0x10 on a name without a trailing \"/\"");
    if (directoryName && entry.uncompressedSize != 0)
        return QStringLiteral("directory entry with data");
    return QString();
}

QString orderProblem(const CentralEntry &entry, const QSet<QByteArray> &seenDirectories,
                     const QSet<QByteArray> &seenNames, const QSet<QByteArray> &allNames)
{
    if (seenNames.contains(entry.name))
        return QStringLiteral("duplicate entry");
    const QByteArray parent = parentDirectory(entry.name);
    if (parent.isEmpty() || seenDirectories.contains(parent))
        return QString();
    if (allNames.contains(parent))
        return QStringLiteral("comes before its directory %1").arg(quoted(parent));
    return QStringLiteral("its directory %1 has no entry of its own").arg(quoted(parent));
}

QString localHeaderProblem(QIODevice *device, const CentralEntry &entry, quint32 centralOffset)
{
    QByteArray header;
    if (!readAt(device, entry.localOffset, LocalHeaderSize, &header) || read32(header.constData()) != LocalHeaderSignature)
        return QStringLiteral("local header missing or damaged");
    const char *p = header.constData();
    if (read16(p + 6) & (EncryptedFlag | StrongEncryptionFlag))
        return QStringLiteral("encrypted (encryption is not allowed)");
    const int nameSize = read16(p + 26);
    const int extraSize = read16(p + 28);
    QByteArray extra;
    if (!readAt(device, entry.localOffset + LocalHeaderSize + nameSize, extraSize, &extra))
        return QStringLiteral("local header missing or damaged");
    if (hasExtraField(extra, Zip64ExtraId))
        return QStringLiteral("ZIP64 extra field (ZIP64 is not allowed)");
    const qint64 dataEnd = qint64(entry.localOffset) + LocalHeaderSize + nameSize + extraSize + entry.compressedSize;
    if (dataEnd > centralOffset)
        return QStringLiteral("data runs into the central directory");
    return QString();
}

bool checkEntries(QIODevice *device, const QVector<CentralEntry> &entries, quint32 centralOffset, Finding *finding)
{
    QSet<QByteArray> allNames;
    for (const CentralEntry &entry : entries)
        allNames.insert(entry.name);
    QSet<QByteArray> seenNames;
    QSet<QByteArray> seenDirectories;
    for (const CentralEntry &entry : entries) {
        QString problem = entryProblem(entry);
        if (problem.isEmpty())
            problem = orderProblem(entry, seenDirectories, seenNames, allNames);
        if (problem.isEmpty())
            problem = localHeaderProblem(device, entry, centralOffset);
        if (!problem.isEmpty()) {
            *finding = {entryText(entry.name), problem};
            return false;
        }
        seenNames.insert(entry.name);
        if (entry.name.endsWith('/'))
            seenDirectories.insert(entry.name);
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

} // namespace

QString KdPacker::nameProblem(const QByteArray &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u >= 0x80)
            return QStringLiteral("non-ASCII name");
        if (u < 0x20 || u == 0x7F)
            return QStringLiteral("control character in name");
        if (c == '\\')
            return QStringLiteral("backslash in name");
    }
    if (name.startsWith('/'))
        return QStringLiteral("absolute name");
    if (name.size() >= 2 && name.at(1) == ':' && QChar::fromLatin1(name.at(0)).isLetter())
        return QStringLiteral("drive-letter name");
    const QByteArray path = name.endsWith('/') ? name.chopped(1) : name;
    for (const QByteArray &component : path.split('/')) {
        if (component == "..")
            return QStringLiteral("\"..\" component in name");
        if (component == ".")
            return QStringLiteral("\".\" component in name");
        if (component.isEmpty())
            return QStringLiteral("empty component in name");
    }
    return QString();
}

bool KdPacker::pack(const QString &sourceDir, const QString &zipPath)
{
    m_errorString.clear();
    const QFileInfo source(sourceDir);
    if (!source.isDir())
        return fail(sourceDir, source.exists() ? QStringLiteral("not a directory") : QStringLiteral("does not exist"));
    if (!QDir(sourceDir).isReadable())
        return fail(sourceDir, QStringLiteral("directory cannot be read"));
    if (isInside(zipPath, sourceDir))
        return fail(zipPath, QStringLiteral("lies inside the directory being packed"));

    QVector<PackEntry> entries;
    Finding finding;
    if (!collectTree(sourceDir, QByteArray(), &entries, &finding))
        return fail(sourceDir, finding.entry, finding.problem);
    if (entries.isEmpty())
        return fail(sourceDir, QStringLiteral("directory is empty"));
    if (entries.size() >= Max16)
        return fail(sourceDir, QStringLiteral("more than 65534 entries (ZIP64 is not allowed)"));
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
        return finding.entry.isEmpty() ? fail(file, finding.problem) : fail(file, finding.entry, finding.problem);
    }
    if (!checkWritten(partPath, zipPath)) {
        QFile::remove(partPath);
        return false;
    }
    if (QFileInfo::exists(zipPath) && !QFile::remove(zipPath)) {
        QFile::remove(partPath);
        return fail(zipPath, QStringLiteral("cannot be replaced"));
    }
    if (!QFile::rename(partPath, zipPath)) {
        QFile::remove(partPath);
        return fail(zipPath, QStringLiteral("cannot be written"));
    }
    return true;
}

// Reads back what pack() wrote; errors name the final archive.
bool KdPacker::checkWritten(const QString &partPath, const QString &zipPath)
{
    QFile file(partPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(zipPath, QStringLiteral("cannot be read back: %1").arg(file.errorString()));
    return check(&file, zipPath);
}

bool KdPacker::check(const QString &zipPath)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(zipPath, QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    return check(&file, zipPath);
}

bool KdPacker::check(QIODevice *device, const QString &displayName)
{
    m_errorString.clear();
    if (!device->isOpen() || !device->isReadable() || device->isSequential())
        return fail(displayName, QStringLiteral("not an open, seekable file"));
    const EndRecord record = findEndRecord(device);
    QString problem = endRecordProblem(device, record);
    if (!problem.isEmpty())
        return fail(displayName, problem);
    QVector<CentralEntry> entries;
    problem = readCentralDirectory(device, record, &entries);
    if (!problem.isEmpty())
        return fail(displayName, problem);
    Finding finding;
    if (!checkEntries(device, entries, record.centralOffset, &finding))
        return fail(displayName, finding.entry, finding.problem);
    return true;
}

QString KdPacker::errorString() const
{
    return m_errorString;
}

bool KdPacker::fail(const QString &file, const QString &entry, const QString &problem)
{
    m_errorString = file + QStringLiteral(": ") + entry + QStringLiteral(": ") + problem;
    return false;
}

bool KdPacker::fail(const QString &file, const QString &problem)
{
    m_errorString = file + QStringLiteral(": ") + problem;
    return false;
}
