/*
 * Builds the archive front to back: headers and entry data go out as they come, and the directory
 * at the end is made from records kept in memory. The order is open(), then beginEntry(),
 * addData() zero or more times and endEntry() for an entry, then finish(); m_inEntry turns away a
 * call made on the wrong side of an entry. A local header first goes out with zero CRC and sizes,
 * which are known only later, and endEntry() seeks back to overwrite it.
 */
#include "kdzipwriter.h"

#include "kderror.h"
#include "kdziparchive.h"
#include "kdziprecords_p.h"

#include <QtEndian>

namespace {

using namespace KdZipRecords;

const qint64 kMax32 = 0xFFFFFFFFll;
const int kMaxEntries = 0xFFFF;
// Version 2.0 (deflate, folders); zstd readers ask for 6.3.
const quint16 kVersionDeflate = 20;
const quint16 kVersionZstd = 63;
const quint16 kMadeByMsDos = 20; // host 0 (MS-DOS) in the high byte
// 1980-01-01 00:00, the earliest MS-DOS time.
const quint16 kDosTime = 0;
// Packed as years since 1980 << 9, month << 5, day: 0 + 32 + 1 = 33.
const quint16 kDosDate = 0x21;

// ZIP numbers are stored low byte first whatever the host's order: 20 goes out as the bytes 14 00
// in hex.
void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint16 versionNeeded(quint16 method)
{
    return method == KdZipArchive::MethodZstd ? kVersionZstd : kVersionDeflate;
}

QString tooLarge() { return QStringLiteral("archive larger than 4 GiB (ZIP64 is not allowed)"); }

} // namespace

using KdError::fail;

bool KdZipWriter::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    m_records.clear();
    m_inEntry = false;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, QStringLiteral("cannot be created: %1").arg(m_file.errorString()));
    return true;
}

bool KdZipWriter::writeBytes(const QByteArray &bytes, QString *error)
{
    // Tested before the write, with the limit itself allowed: 10 more bytes pass at position
    // 4294967285 and fail one byte later.
    if (m_file.pos() + bytes.size() > kMax32)
        return fail(error, tooLarge());
    if (m_file.write(bytes) != bytes.size())
        return fail(error, QStringLiteral("cannot be written: %1").arg(m_file.errorString()));
    return true;
}

// The fields local header and central record share, in their order: from
// the version needed to extract to the extra field's length.
void KdZipWriter::putSharedFields(QByteArray &out, const Record &record)
{
    put16(out, versionNeeded(record.method));
    put16(out, 0); // flags
    put16(out, record.method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, record.crc);
    put32(out, record.compressedSize);
    put32(out, record.uncompressedSize);
    put16(out, quint16(record.name.size()));
    put16(out, 0); // extra field
}

// The length is 30 bytes plus the name and does not depend on CRC or sizes, so endEntry() can
// overwrite the header without touching the data behind it.
QByteArray KdZipWriter::localHeader(const Record &record) const
{
    QByteArray out;
    put32(out, kLocalHeaderSignature);
    putSharedFields(out, record);
    return out + record.name;
}

QByteArray KdZipWriter::centralHeader(const Record &record) const
{
    QByteArray out;
    put32(out, kCentralHeaderSignature);
    put16(out, kMadeByMsDos);
    putSharedFields(out, record);
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    put32(out, record.externalAttr);
    put32(out, record.localHeaderOffset);
    return out + record.name;
}

bool KdZipWriter::beginEntry(const QByteArray &name, quint16 method, quint32 externalAttr, QString *error)
{
    if (m_inEntry || !m_file.isOpen())
        return fail(error, QStringLiteral("cannot be written: no entry may begin here"));
    // The end record counts entries in 16 bits, where 65535 is the mark for ZIP64, so the 65535th
    // entry is refused.
    if (m_records.size() >= kMaxEntries - 1)
        return fail(error, QStringLiteral("more than 65534 entries (ZIP64 is not allowed)"));
    if (name.isEmpty() || name.size() > 0xFFFF)
        return fail(error, QStringLiteral("entry name empty or too long"));
    Record record;
    record.name = name;
    record.method = method;
    record.externalAttr = externalAttr;
    // Taken before the header is written, since the central directory must point at the header's
    // first byte.
    record.localHeaderOffset = quint32(m_file.pos());
    if (!writeBytes(localHeader(record), error))
        return false;
    // Recorded only once the header is out: a failed write leaves no record for the directory and
    // no entry open.
    m_records.append(record);
    m_entryDataSize = 0;
    m_inEntry = true;
    return true;
}

bool KdZipWriter::addData(const char *data, qint64 size, QString *error)
{
    if (!m_inEntry)
        return fail(error, QStringLiteral("cannot be written: data outside an entry"));
    if (!writeBytes(QByteArray::fromRawData(data, int(size)), error))
        return false;
    m_entryDataSize += size;
    return true;
}

bool KdZipWriter::endEntry(quint32 crc, quint32 uncompressedSize, QString *error)
{
    if (!m_inEntry)
        return fail(error, QStringLiteral("cannot be written: no entry to end"));
    m_inEntry = false;
    Record &record = m_records.last();
    record.crc = crc;
    record.compressedSize = quint32(m_entryDataSize);
    record.uncompressedSize = uncompressedSize;
    // The local header is written again in place, now with CRC and sizes.
    const qint64 end = m_file.pos();
    // The file position must return to the end of the data, or the next header would overwrite
    // this entry.
    if (!m_file.seek(record.localHeaderOffset) || !writeBytes(localHeader(record), error) || !m_file.seek(end))
        return fail(error, QStringLiteral("cannot be written: %1").arg(m_file.errorString()));
    return true;
}

bool KdZipWriter::finish(QString *error)
{
    if (m_inEntry)
        return fail(error, QStringLiteral("cannot be completed: an entry is not ended"));
    // The end record needs the directory's start, so it is noted before the directory moves the
    // position.
    const qint64 directoryOffset = m_file.pos();
    QByteArray directory;
    for (const Record &record : qAsConst(m_records))
        directory += centralHeader(record);
    QByteArray end;
    put32(end, kEndRecordSignature);
    put16(end, 0); // this disk
    put16(end, 0); // the directory's disk
    put16(end, quint16(m_records.size()));
    put16(end, quint16(m_records.size()));
    put32(end, quint32(directory.size()));
    put32(end, quint32(directoryOffset));
    put16(end, 0); // comment
    // QFile buffers its writes, so a full disk may show only in flush(); its result counts before
    // the file is closed.
    const bool ok = writeBytes(directory, error) && writeBytes(end, error) && m_file.flush();
    m_file.close();
    if (!ok)
        return fail(error, QStringLiteral("cannot be completed: %1").arg(m_file.errorString()));
    return true;
}
