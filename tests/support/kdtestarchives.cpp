/*
 * Makes zip archives for tests and reads them back. writeZip() goes through QuaZip and produces
 * ordinary archives, then patches the method number of zstd entries in the finished file.
 * buildRawZip() writes the records itself, so that a test can choose flags, methods, extra fields
 * and entry counts that need not agree with the contents. The ZipRecords functions find and change
 * fields in an archive held in memory; writeZip() and zipFiles() rely on them as well.
 */
#include "kdtestarchives.h"

#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>

namespace KdTest {

namespace {

quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// Returns the offset of the first record with this name, or -1. nameLengthAt and nameAt are
// offsets from the signature. The signature bytes can also turn up by chance inside packed data,
// so a hit counts only if the name matches, and the search resumes one byte further on.
int findRecord(const QByteArray &archive, const QByteArray &signature, int nameLengthAt, int nameAt,
               const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    for (int at = archive.indexOf(signature); at >= 0; at = archive.indexOf(signature, at + 1)) {
        // Ensures that the length field, which lies before the name, can be read. Later hits would
        // be even nearer the end, so the search stops.
        if (at + nameAt > archive.size())
            break;
        const int nameLength = qFromLittleEndian<quint16>(archive.constData() + at + nameLengthAt);
        if (archive.mid(at + nameAt, nameLength) == wanted)
            return at;
    }
    return -1;
}

const quint16 kMethodZstd = 93;
// Offset in the local header: 4 bytes of signature, 2 of version and 2 of flags come first.
const int kLocalMethodField = 8;

// A zstd entry goes in raw as stored data; writeZip() then gives it its method.
bool writeEntry(QuaZip &zip, const ZipEntry &entry)
{
    QuaZipNewInfo info(entry.name);
    info.externalAttr = entry.externalAttr;
    // In raw mode QuaZip sees only packed bytes and cannot work out the unpacked size, so it is
    // given here, as the checksum is below.
    info.uncompressedSize = ulong(entry.data.size());
    // An entry with rawDeflate keeps the deflate method although QuaZip does not compress it: raw
    // mode copies the bytes and the method only labels them.
    const int method = entry.stored || entry.zstd ? 0 : Z_DEFLATED;
    const int level = entry.stored || entry.zstd ? 0 : Z_DEFAULT_COMPRESSION;
    const bool raw = !entry.rawDeflate.isEmpty() || entry.zstd;
    // Ready-made bytes win over packing entry.data. Size and checksum still describe entry.data,
    // so a test can supply a stream that does not match them. The reference keeps a temporary
    // frame alive until the function ends.
    const QByteArray &bytes = !entry.zstd ? (raw ? entry.rawDeflate : entry.data)
                                          : (entry.rawZstd.isEmpty() ? zstdFrame(entry.data) : entry.rawZstd);
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, crcOf(entry.data), method, level, raw))
        return false;
    if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
        return false;
    file.close();
    // Closing finishes the entry, so its errors show only afterwards.
    return file.getZipError() == UNZ_OK;
}

} // namespace

// An attr of 0 selects the default attributes; to get a real 0, set externalAttr on the result. No
// slash is added to the name, and zipFiles() knows folders only by a trailing one.
ZipEntry ZipEntry::dir(const QString &name, quint32 attr)
{
    ZipEntry entry;
    entry.name = name;
    entry.directory = true;
    entry.stored = true;
    entry.externalAttr = attr ? attr : kZipFolderAttr;
    return entry;
}

ZipEntry ZipEntry::file(const QString &name, const QByteArray &data, quint32 attr)
{
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.externalAttr = attr ? attr : kZipFileAttr;
    return entry;
}

// Returns false at the first failure and may leave an incomplete file behind.
bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        if (!writeEntry(zip, entry))
            return false;
    }
    // The central directory is written on closing, so the error is checked after it, and the file
    // is complete before it is reopened for patching.
    zip.close();
    if (zip.getZipError() != UNZ_OK)
        return false;
    const bool anyZstd = std::any_of(entries.cbegin(), entries.cend(), [](const ZipEntry &e) { return e.zstd; });
    if (!anyZstd)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    for (const ZipEntry &entry : entries) {
        if (!entry.zstd)
            continue;
        // Records are looked up by name and the first match is used, so a zstd entry needs a name
        // that occurs once in the archive.
        const int local = ZipRecords::localHeader(bytes, entry.name);
        const int central = ZipRecords::centralRecord(bytes, entry.name);
        if (local < 0 || central < 0)
            return false;
        // The method is stored in both the local header and the central record, and the two have
        // to agree. Each change replaces two bytes in place, so offsets stay valid and the file
        // keeps its length.
        ZipRecords::write16(bytes, local + kLocalMethodField, kMethodZstd);
        ZipRecords::write16(bytes, central + ZipRecords::Method, kMethodZstd);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

QByteArray zstdFrame(const QByteArray &data, int level)
{
    // compressBound is the largest size the frame can reach, so the buffer is big enough for any
    // input; it is cut to the real size below. Even empty data gives a frame with a header, so an
    // empty result means failure.
    QByteArray frame(int(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
    const size_t size = ZSTD_compress(frame.data(), size_t(frame.size()), data.constData(), size_t(data.size()), level);
    if (ZSTD_isError(size))
        return QByteArray();
    frame.resize(int(size));
    return frame;
}

// Maps names to unpacked contents, without folders. An archive that cannot be opened gives an
// empty map, and a zstd entry that cannot be decoded is left out, so tests notice it as a missing
// name. If a name occurs twice, the later insertion wins.
QMap<QString, QByteArray> zipFiles(const QString &zipPath)
{
    QMap<QString, QByteArray> files;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return files;
    QByteArray archive; // read when a zstd entry asks for it: QuaZip opens none
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            continue;
        if (info.method == kMethodZstd) {
            if (archive.isEmpty()) {
                QFile file(zipPath);
                if (file.open(QIODevice::ReadOnly))
                    archive = file.readAll();
            }
            const int at = ZipRecords::entryData(archive, name);
            // Added up in 64 bits, so that a large stored size cannot overflow int and slip past
            // the check before the bytes are read.
            if (at < 0 || at + qint64(info.compressedSize) > archive.size())
                continue;
            QByteArray data(int(info.uncompressedSize), Qt::Uninitialized);
            const size_t size = ZSTD_decompress(data.data(), size_t(data.size()), archive.constData() + at,
                                                size_t(info.compressedSize));
            // The buffer starts uninitialised, so the data is accepted only if decoding filled it
            // exactly.
            if (!ZSTD_isError(size) && size == size_t(data.size()))
                files.insert(name, data);
            continue;
        }
        QuaZipFile entry(&zip);
        if (entry.open(QIODevice::ReadOnly))
            files.insert(name, entry.readAll());
    }
    return files;
}

// The same size and seed give the same bytes, so a test can recreate the expected contents instead
// of keeping them. Text made of a few repeated words also compresses well.
QByteArray sampleData(int size, quint32 seed)
{
    static const char *const words[] = {"lumen ", "hall ", "install ", "version ", "payload ",
                                        "archive ", "chunk ", "stream ", "\n", "0123 "};
    QRandomGenerator generator(seed);
    QByteArray data;
    // The last word overshoots by at most 7 bytes, the longest being 8, so the spare 16 avoid a
    // reallocation before the cut.
    data.reserve(size + 16);
    while (data.size() < size)
        data.append(words[generator.bounded(10)]);
    data.truncate(size);
    return data;
}

RawZipEntry rawDirectory(const QByteArray &name)
{
    RawZipEntry entry;
    entry.name = name;
    // The upper half is 040755, a folder with rwxr-xr-x; 0x10 in the lower half is the MS-DOS
    // directory bit.
    entry.externalAttr = 0x41ED0010u;
    return entry;
}

RawZipEntry rawFile(const QByteArray &name, const QByteArray &data)
{
    RawZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// Layout is id, payload length, payload, all little-endian: id 1 with 8 bytes of payload gives 12
// bytes. The length has 16 bits, so the payload must stay below 65536 bytes.
QByteArray extraField(quint16 id, const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << id << quint16(payload.size());
    // Written raw because streaming a QByteArray would put a 32-bit length of its own in front.
    out.writeRawData(payload.constData(), payload.size());
    return bytes;
}

// Writes all local headers with their data, then the central directory, then the end records.
// Nothing is compressed: data goes in as it is and both size fields hold its length, whatever
// method the entry names.
QByteArray buildRawZip(const QVector<RawZipEntry> &entries, const RawZipOptions &options)
{
    const quint16 dosTime = 0;
    // Day 1 plus month 1 shifted left by 5 is 33, with year 0 meaning 1980. A plain 0 would name
    // month 0 and day 0.
    const quint16 dosDate = 0x21;  // 1980-01-01
    QByteArray local;
    QByteArray central;
    QDataStream localOut(&local, QIODevice::WriteOnly);
    QDataStream centralOut(&central, QIODevice::WriteOnly);
    localOut.setByteOrder(QDataStream::LittleEndian);
    centralOut.setByteOrder(QDataStream::LittleEndian);

    for (const RawZipEntry &entry : entries) {
        // Taken before the header is written, since the central record must point at the header's
        // first byte.
        const quint32 offset = quint32(local.size());
        const quint32 crc = crcOf(entry.data);
        const quint32 size = quint32(entry.data.size());
        // The width of each streamed type sets the layout. The fixed part must come to 30 bytes,
        // the offset at which localHeader() expects the name.
        localOut << quint32(0x04034b50) << quint16(20) << entry.flags << entry.method << dosTime << dosDate << crc
                 << size << size << quint16(entry.name.size()) << quint16(entry.localExtra.size());
        localOut.writeRawData(entry.name.constData(), entry.name.size());
        localOut.writeRawData(entry.localExtra.constData(), entry.localExtra.size());
        localOut.writeRawData(entry.data.constData(), entry.data.size());

        // The marker says that the real sizes are in a zip64 extra field. That field is not added
        // here; the entry has to bring it in centralExtra. The local header keeps the real size.
        const quint32 centralSize = entry.zip64SizeMarkers ? 0xFFFFFFFFu : size;
        centralOut << quint32(0x02014b50) << quint16(20) << quint16(20) << entry.flags << entry.method << dosTime
                   << dosDate << crc << centralSize << centralSize << quint16(entry.name.size())
                   << quint16(entry.centralExtra.size()) << quint16(0) << quint16(0) << quint16(0)
                   << entry.externalAttr << offset;
        centralOut.writeRawData(entry.name.constData(), entry.name.size());
        centralOut.writeRawData(entry.centralExtra.constData(), entry.centralExtra.size());
    }

    QByteArray archive = local + central;
    QDataStream out(&archive, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    // A negative override means the true number of entries; any other value is written as given,
    // cut to 16 bits, so an archive can claim a wrong count.
    const quint16 count =
        options.entryCountOverride >= 0 ? quint16(options.entryCountOverride) : quint16(entries.size());
    if (options.zip64EndRecord) {
        const quint64 recordOffset = quint64(archive.size());
        // 44 is the length of what follows that field: 2 + 2 + 4 + 4 and four 8-byte values.
        out << quint32(0x06064b50) << quint64(44) << quint16(45) << quint16(45) << quint32(0) << quint32(0)
            << quint64(count) << quint64(count) << quint64(central.size()) << quint64(local.size());
        // The locator gives the position of the record above and must stand directly before the
        // ordinary end record, where readers look for it.
        out << quint32(0x07064b50) << quint32(0) << recordOffset << quint32(1);
    }
    // The central directory starts where the local part ends, so local.size() is its offset.
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << count << count << quint32(central.size())
        << quint32(local.size()) << quint16(0);
    return archive;
}

namespace ZipRecords {

int centralRecord(const QByteArray &archive, const QString &name)
{
    return findRecord(archive, QByteArray("PK\x01\x02", 4), 28, 46, name);
}

int localHeader(const QByteArray &archive, const QString &name)
{
    return findRecord(archive, QByteArray("PK\x03\x04", 4), 26, 30, name);
}

// Returns where the entry's packed bytes begin, or -1. The extra length is read from the local
// header because the central record may carry a different extra field. With the header at 0, a
// 5-letter name and no extra field, the result is 35. It is not checked against the end of the
// archive; zipFiles() does that itself.
int entryData(const QByteArray &archive, const QString &name)
{
    const int at = localHeader(archive, name);
    if (at < 0 || at + 30 > archive.size())
        return -1;
    const int nameLength = qFromLittleEndian<quint16>(archive.constData() + at + 26);
    const int extraLength = qFromLittleEndian<quint16>(archive.constData() + at + 28);
    return at + 30 + nameLength + extraLength;
}

// Bounds are not checked here or in the write functions: the caller must make sure that the whole
// field lies inside the array.
quint32 read32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void write16(QByteArray &bytes, int at, quint16 value)
{
    // data() detaches first, so copies that share the buffer keep their old bytes.
    qToLittleEndian(value, bytes.data() + at);
}

void write32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

} // namespace ZipRecords

} // namespace KdTest
