#include "kdziparchive.h"

#include "kdzipnames.h"
#include "kdziprecords_p.h"

#include "kderror.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader
#include <zstd.h>

#include <QTextCodec>
#include <QtEndian>

namespace {

using namespace KdZipRecords;

// The other record signatures and sizes (PKWARE APPNOTE).
const quint32 kZip64LocatorSignature = 0x07064b50u;
const qint64 kLocalHeaderSize = 30;
const qint64 kCentralHeaderSize = 46;
const qint64 kEndRecordSize = 22;
const qint64 kZip64LocatorSize = 20;
const qint64 kMaxCommentSize = 0xFFFF;
const quint16 kEncryptedFlag = 0x0001;
const quint16 kStrongEncryptionFlag = 0x0040;
const quint16 kUtf8NameFlag = 0x0800;
const quint16 kZip64ExtraId = 0x0001;
const quint16 kAesExtraId = 0x9901;
const quint32 kMax32 = 0xFFFFFFFFu;
const quint16 kMax16 = 0xFFFFu;
// Deflate turns at most 2 bits into 258 bytes.
const qulonglong kMaxDeflateRatio = 1032;
// A zstd block of at most 128 KiB takes at least 4 bytes (an RLE block).
const qulonglong kMaxZstdRatio = 32768;

quint16 read16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 read32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Names are decoded as the archive library did: UTF-8 when the entry says
// so, else in the locale's encoding.
QString decodeName(const QByteArray &name, quint16 flags)
{
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(name);
    return QTextCodec::codecForLocale()->toUnicode(name);
}

bool hasExtraField(const uchar *extra, int size, quint16 id)
{
    int pos = 0;
    while (pos + 4 <= size) {
        if (read16(extra + pos) == id)
            return true;
        pos += 4 + read16(extra + pos + 2);
    }
    return false;
}

// What the first frame's header tells before anything is decoded: that it
// is zstd data, and a window the streaming decoder may hold. A window
// beyond the bound is refused whatever the entry's size, so an archive is
// accepted or refused as a whole, not by how its entries are unpacked.
QString zstdFrameProblem(const uchar *data, quint32 size)
{
    ZSTD_frameHeader header;
    const size_t result = ZSTD_getFrameHeader(&header, data, size);
    if (result != 0)
        return QStringLiteral("zstd frame header missing or damaged");
    if (header.frameType == ZSTD_frame && header.windowSize > quint64(KdZipArchive::MaxZstdWindow))
        return QStringLiteral("zstd window of %1 bytes (at most %2 are allowed)")
                .arg(header.windowSize)
                .arg(KdZipArchive::MaxZstdWindow);
    return QString();
}

QString directoryDamaged(int entry)
{
    return QStringLiteral("central directory damaged at entry %1").arg(entry);
}

QString encryptedProblem() { return QStringLiteral("encrypted (encryption is not allowed)"); }
QString zip64ExtraProblem() { return QStringLiteral("ZIP64 extra field (ZIP64 is not allowed)"); }
QString localHeaderDamaged() { return QStringLiteral("local header missing or damaged"); }

} // namespace

using KdError::fail;

bool KdZipArchive::open(const QString &zipFile, QString *error)
{
    m_file.setFileName(zipFile);
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot be opened: %1").arg(m_file.errorString()));
    m_size = m_file.size();
    // A resource maps to its own bytes; a file on disk maps from the page
    // cache. Either way nothing is copied.
    m_data = m_size > 0 ? m_file.map(0, m_size) : nullptr;
    if (!m_data && m_size > 0) {
        m_copy = m_file.readAll();
        if (m_copy.size() != m_size)
            return fail(error, QStringLiteral("cannot be read: %1").arg(m_file.errorString()));
        m_data = reinterpret_cast<const uchar *>(m_copy.constData());
    }
    return readEndRecord(error);
}

bool KdZipArchive::openData(const char *data, qint64 size, QString *error)
{
    m_data = reinterpret_cast<const uchar *>(data);
    m_size = data ? size : 0;
    return readEndRecord(error);
}

// The end record is the last one whose comment reaches exactly to the end
// of the file; a comment of up to 64 KiB may follow it.
bool KdZipArchive::readEndRecord(QString *error)
{
    QString found;
    qint64 end = -1;
    if (m_size >= kEndRecordSize) {
        const qint64 lowest = qMax<qint64>(0, m_size - kEndRecordSize - kMaxCommentSize);
        for (qint64 at = m_size - kEndRecordSize; at >= lowest; --at) {
            if (read32(m_data + at) == kEndRecordSignature && at + kEndRecordSize + read16(m_data + at + 20) == m_size) {
                end = at;
                break;
            }
        }
    }
    if (end < 0) {
        found = QStringLiteral("not a ZIP archive (no end of central directory record)");
    } else {
        const uchar *record = m_data + end;
        const quint16 disk = read16(record + 4);
        const quint16 centralDisk = read16(record + 6);
        const quint16 entriesOnDisk = read16(record + 8);
        const quint16 entryCount = read16(record + 10);
        const quint32 centralSize = read32(record + 12);
        const quint32 centralOffset = read32(record + 16);
        const bool zip64Locator = end >= kZip64LocatorSize
                && read32(m_data + end - kZip64LocatorSize) == kZip64LocatorSignature;
        if (zip64Locator || entryCount == kMax16 || centralSize == kMax32 || centralOffset == kMax32)
            found = QStringLiteral("ZIP64 end of central directory (ZIP64 is not allowed)");
        else if (disk != 0 || centralDisk != 0 || entriesOnDisk != entryCount)
            found = QStringLiteral("split over several disks");
        else if (qint64(centralOffset) + centralSize > end)
            found = QStringLiteral("central directory lies outside the archive");
        m_centralOffset = centralOffset;
        m_centralEnd = qint64(centralOffset) + centralSize;
        m_entryCount = entryCount;
    }
    if (!found.isEmpty()) {
        m_entryCount = 0;
        return fail(error, found);
    }
    return true;
}

// Visits every record of the central directory in order with its offset
// and the sizes of its name and extra field; false with the reason at the
// first damaged record or when the records do not fill the directory.
template<typename Visit>
bool KdZipArchive::walkDirectory(Visit visit, QString *error) const
{
    qint64 pos = m_centralOffset;
    for (int i = 0; i < m_entryCount; ++i) {
        const uchar *p = m_data + pos;
        if (pos + kCentralHeaderSize > m_centralEnd || read32(p) != kCentralHeaderSignature)
            return fail(error, directoryDamaged(i + 1));
        const int nameSize = read16(p + 28);
        const int extraSize = read16(p + 30);
        const qint64 recordSize = kCentralHeaderSize + nameSize + extraSize + read16(p + 32);
        if (pos + recordSize > m_centralEnd)
            return fail(error, directoryDamaged(i + 1));
        visit(p, nameSize, extraSize);
        pos += recordSize;
    }
    if (pos != m_centralEnd)
        return fail(error, QStringLiteral("central directory holds more than its %1 entries").arg(m_entryCount));
    return true;
}

bool KdZipArchive::readDirectory(QVector<KdZipEntry> *entries, QString *error) const
{
    entries->clear();
    entries->reserve(m_entryCount);
    return walkDirectory([entries](const uchar *p, int nameSize, int extraSize) {
        KdZipEntry entry;
        entry.flags = read16(p + 8);
        entry.method = read16(p + 10);
        entry.crc = read32(p + 16);
        entry.compressedSize = read32(p + 20);
        entry.uncompressedSize = read32(p + 24);
        entry.diskStart = read16(p + 34);
        entry.externalAttr = read32(p + 38);
        entry.localHeaderOffset = read32(p + 42);
        entry.rawName = QByteArray(reinterpret_cast<const char *>(p + kCentralHeaderSize), nameSize);
        entry.name = decodeName(entry.rawName, entry.flags);
        const uchar *extra = p + kCentralHeaderSize + nameSize;
        entry.zip64Extra = hasExtraField(extra, extraSize, kZip64ExtraId);
        entry.encryptionExtra = hasExtraField(extra, extraSize, kAesExtraId);
        entries->append(entry);
    }, error);
}

qulonglong KdZipArchive::totalUncompressedSize() const
{
    // Asked for at every start: sizes only, no names decoded.
    qulonglong total = 0;
    walkDirectory([&total](const uchar *p, int, int) { total += read32(p + 24); }, nullptr);
    return total;
}

// Size of the entry's local header with its name and extra field; -1 with
// the reason when it is damaged or does not fit before the directory.
int KdZipArchive::localHeaderSize(const KdZipEntry &entry, QString *error) const
{
    const qint64 header = entry.localHeaderOffset;
    if (header + kLocalHeaderSize > m_centralOffset || read32(m_data + header) != kLocalHeaderSignature) {
        fail(error, localHeaderDamaged());
        return -1;
    }
    const uchar *p = m_data + header;
    if (read16(p + 6) & (kEncryptedFlag | kStrongEncryptionFlag)) {
        fail(error, encryptedProblem());
        return -1;
    }
    const int nameSize = read16(p + 26);
    const int extraSize = read16(p + 28);
    if (header + kLocalHeaderSize + nameSize + extraSize > m_centralOffset) {
        fail(error, localHeaderDamaged());
        return -1;
    }
    if (hasExtraField(p + kLocalHeaderSize + nameSize, extraSize, kZip64ExtraId)) {
        fail(error, zip64ExtraProblem());
        return -1;
    }
    return int(kLocalHeaderSize) + nameSize + extraSize;
}

QString KdZipArchive::entryProblem(const KdZipEntry &entry) const
{
    if ((entry.flags & (kEncryptedFlag | kStrongEncryptionFlag)) || entry.encryptionExtra)
        return encryptedProblem();
    if (entry.zip64Extra)
        return zip64ExtraProblem();
    if (entry.compressedSize == kMax32 || entry.uncompressedSize == kMax32 || entry.localHeaderOffset == kMax32
        || entry.diskStart == kMax16)
        return QStringLiteral("ZIP64 size or offset field (ZIP64 is not allowed)");
    if (entry.method != MethodStored && entry.method != MethodDeflated && entry.method != MethodZstd)
        return QStringLiteral("compression method %1 (only stored, deflate and zstd are allowed)").arg(entry.method);
    if (entry.method == MethodStored && entry.compressedSize != entry.uncompressedSize)
        return QStringLiteral("stored entry with differing sizes");
    const qulonglong maxRatio = entry.method == MethodZstd ? kMaxZstdRatio : kMaxDeflateRatio;
    if (entry.method != MethodStored
        && qulonglong(entry.uncompressedSize) > (qulonglong(entry.compressedSize) + 1) * maxRatio)
        return QStringLiteral("uncompressed size impossible for its compressed size");
    QString problem;
    const int headerSize = localHeaderSize(entry, &problem);
    if (headerSize < 0)
        return problem;
    if (qint64(entry.localHeaderOffset) + headerSize + entry.compressedSize > m_centralOffset)
        return QStringLiteral("data runs into the central directory");
    if (entry.method == MethodZstd)
        return zstdFrameProblem(m_data + entry.localHeaderOffset + headerSize, entry.compressedSize);
    return QString();
}

const char *KdZipArchive::entryData(const KdZipEntry &entry, QString *error) const
{
    const QString problem = entryProblem(entry);
    if (!problem.isEmpty()) {
        fail(error, problem);
        return nullptr;
    }
    return reinterpret_cast<const char *>(m_data + entry.localHeaderOffset + localHeaderSize(entry, nullptr));
}

bool KdZipArchive::checkForUnpacking(QVector<KdZipEntry> *entries, KdZipFinding *finding) const
{
    *finding = KdZipFinding();
    QString problem;
    if (!readDirectory(entries, &problem)) {
        *finding = {KdZipFinding::Kind::Archive, QString(), problem};
        return false;
    }
    for (const KdZipEntry &entry : qAsConst(*entries)) {
        problem = KdZipNames::unsafeProblem(entry.name);
        if (!problem.isEmpty()) {
            *finding = {KdZipFinding::Kind::UnsafeName, entry.name, problem};
            return false;
        }
        problem = entryProblem(entry);
        if (!problem.isEmpty()) {
            *finding = {KdZipFinding::Kind::Entry, entry.name, problem};
            return false;
        }
    }
    return true;
}
