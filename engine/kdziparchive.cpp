/*
 * Gives access to the entries of a ZIP archive without inflating them. open() maps the file or,
 * failing that, reads it whole, then searches backwards for the end record and keeps the central
 * directory's bounds and entry count. entries() and totalUncompressedSize() walk the directory
 * between those bounds, and entryData() turns one of the resulting entries into a pointer to its
 * stored bytes. All three rely on a successful open() and read from the same shared bytes, so each
 * offset taken from the archive is checked against the bounds before it is followed.
 */
#include "kdziparchive.h"

#include <QTextCodec>
#include <QtEndian>

namespace {

// Record signatures and sizes (PKWARE APPNOTE).
const quint32 kLocalHeaderSignature = 0x04034b50u;
const quint32 kCentralHeaderSignature = 0x02014b50u;
const quint32 kEndRecordSignature = 0x06054b50u;
const qint64 kLocalHeaderSize = 30;
const qint64 kCentralHeaderSize = 46;
const qint64 kEndRecordSize = 22;
const qint64 kMaxCommentSize = 0xFFFF;
const quint16 kEncryptedFlag = 0x0001;
const quint16 kUtf8NameFlag = 0x0800;
// Stands in a 32-bit field when the real value is kept in a ZIP64 extra field.
const quint32 kZip64Marker = 0xFFFFFFFFu;

// ZIP fields are little-endian and may lie at odd addresses, so they are read bytewise-safe
// through Qt rather than by a cast. No bounds are checked here or in read32(): the caller must
// have done so.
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
QString decodeName(const uchar *name, int size, quint16 flags)
{
    const char *text = reinterpret_cast<const char *>(name);
    // The name in the record has no terminating zero, hence the explicit size.
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(text, size);
    return QTextCodec::codecForLocale()->toUnicode(text, size);
}

} // namespace

bool KdZipArchive::open(const QString &zipFile)
{
    m_file.setFileName(zipFile);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    // A resource maps to its own bytes; a file on disk maps from the page
    // cache. Either way nothing is copied.
    m_data = m_size > 0 ? m_file.map(0, m_size) : nullptr;
    if (!m_data && m_size > 0) {
        m_copy = m_file.readAll();
        // The later bounds checks trust m_size, so a short read must fail here.
        if (m_copy.size() != m_size)
            return false;
        m_data = reinterpret_cast<const uchar *>(m_copy.constData());
    }
    // Also catches the empty file, whose m_data is null, and keeps the start of the search from
    // going negative.
    if (m_size < kEndRecordSize)
        return false;

    // The end record is the last one with its signature; a comment of up to
    // 64 KiB may follow it.
    const qint64 lowest = qMax<qint64>(0, m_size - kEndRecordSize - kMaxCommentSize);
    // A file of 70000 bytes is searched from 69978 down to 4443. The bound is tested before the
    // read, so nothing ahead of the file's start is touched.
    qint64 end = m_size - kEndRecordSize;
    while (end >= lowest && read32(m_data + end) != kEndRecordSignature)
        --end;
    if (end < lowest)
        return false;
    const uchar *record = m_data + end;
    const quint16 disk = read16(record + 4);
    const quint16 centralDisk = read16(record + 6);
    const quint16 entriesOnDisk = read16(record + 8);
    const quint16 entryCount = read16(record + 10);
    const quint32 centralSize = read32(record + 12);
    const quint32 centralOffset = read32(record + 16);
    // The sum is widened to 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would
    // wrap to 0x10 and pass.
    if (disk != 0 || centralDisk != 0 || entriesOnDisk != entryCount || centralOffset == kZip64Marker
        || qint64(centralOffset) + centralSize > end)
        return false;
    m_centralOffset = centralOffset;
    m_centralEnd = qint64(centralOffset) + centralSize;
    m_entryCount = entryCount;
    return true;
}

QVector<KdZipEntry> KdZipArchive::entries(QString *problem) const
{
    QVector<KdZipEntry> result;
    result.reserve(m_entryCount);
    qint64 pos = m_centralOffset;
    for (int i = 0; i < m_entryCount; ++i) {
        const uchar *p = m_data + pos;
        // The bound comes first, so that the signature is read only where a whole fixed header
        // fits. Entries gathered before the damage are still returned, and *problem is written
        // only on damage.
        if (pos + kCentralHeaderSize > m_centralEnd || read32(p) != kCentralHeaderSignature) {
            if (problem)
                *problem = QStringLiteral("central directory damaged at entry %1").arg(i + 1);
            break;
        }
        const int nameSize = read16(p + 28);
        // The name, extra field and comment follow the fixed part: a 9-byte name alone gives 46 +
        // 9 = 55 bytes to the next record.
        const qint64 recordSize = kCentralHeaderSize + nameSize + read16(p + 30) + read16(p + 32);
        if (pos + recordSize > m_centralEnd) {
            if (problem)
                *problem = QStringLiteral("central directory damaged at entry %1").arg(i + 1);
            break;
        }
        KdZipEntry entry;
        entry.flags = read16(p + 8);
        entry.method = read16(p + 10);
        entry.crc = read32(p + 16);
        entry.compressedSize = read32(p + 20);
        entry.uncompressedSize = read32(p + 24);
        entry.externalAttr = read32(p + 38);
        entry.localHeaderOffset = read32(p + 42);
        entry.name = decodeName(p + kCentralHeaderSize, nameSize, entry.flags);
        result.append(entry);
        pos += recordSize;
    }
    return result;
}

// Takes the same steps and stops at the same records as entries(), so the two must change
// together; it decodes no names and builds no list.
qulonglong KdZipArchive::totalUncompressedSize() const
{
    qulonglong total = 0;
    qint64 pos = m_centralOffset;
    for (int i = 0; i < m_entryCount; ++i) {
        const uchar *p = m_data + pos;
        if (pos + kCentralHeaderSize > m_centralEnd || read32(p) != kCentralHeaderSignature)
            break;
        const qint64 recordSize = kCentralHeaderSize + read16(p + 28) + read16(p + 30) + read16(p + 32);
        if (pos + recordSize > m_centralEnd)
            break;
        total += read32(p + 24);
        pos += recordSize;
    }
    return total;
}

// The pointer leads into the mapping or m_copy, so it must not outlive this object.
const char *KdZipArchive::entryData(const KdZipEntry &entry, QString *problem) const
{
    if (entry.compressedSize == kZip64Marker || entry.uncompressedSize == kZip64Marker
        || entry.localHeaderOffset == kZip64Marker) {
        *problem = QStringLiteral("ZIP64 entry");
        return nullptr;
    }
    if (entry.flags & kEncryptedFlag) {
        *problem = QStringLiteral("encrypted entry");
        return nullptr;
    }
    if (entry.method != MethodStored && entry.method != MethodDeflated) {
        *problem = QStringLiteral("compression method %1").arg(entry.method);
        return nullptr;
    }
    if (entry.method == MethodStored && entry.compressedSize != entry.uncompressedSize) {
        *problem = QStringLiteral("stored entry with differing sizes");
        return nullptr;
    }
    const qint64 header = entry.localHeaderOffset;
    // Local headers and their data must lie before the central directory, hence m_centralOffset as
    // the limit rather than the file size.
    if (header + kLocalHeaderSize > m_centralOffset || read32(m_data + header) != kLocalHeaderSignature) {
        *problem = QStringLiteral("local header damaged");
        return nullptr;
    }
    // The lengths come from the local header, as its extra field may differ from the directory's.
    // A header at 0 with an 8-byte name and 28 extra bytes puts the data at 66.
    const qint64 data = header + kLocalHeaderSize + read16(m_data + header + 26) + read16(m_data + header + 28);
    if (data + entry.compressedSize > m_centralOffset) {
        *problem = QStringLiteral("entry data outside the archive");
        return nullptr;
    }
    return reinterpret_cast<const char *>(m_data + data);
}
