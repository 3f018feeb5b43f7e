/*
 * Turns a list of entry descriptions into the bytes of one archive, held in memory. Callers start
 * from rawFile or rawDirectory, change the fields they want wrong, and pass the list to
 * buildRawZip. That function fills a local and a central buffer side by side, joins them and
 * appends the end records. Field values go out as given, without any check that they agree with
 * one another.
 */
#ifndef ZIPBUILDER_H
#define ZIPBUILDER_H

// Writes ZIP archives byte by byte, so tests can make exactly the faulty
// archives that no well-behaved writer would produce.

#include <QByteArray>
#include <QDataStream>
#include <QVector>

#include <quazip/quacrc32.h>

struct RawZipEntry
{
    QByteArray name;
    quint32 externalAttr = 0x81A40000u;
    quint16 method = 0; // stored: data is written as it is
    // Method and flags go into both headers but change nothing about the data, which is never
    // compressed or encrypted here.
    quint16 flags = 0;
    QByteArray data;
    QByteArray centralExtra;
    QByteArray localExtra;
    // The local header keeps the real sizes. No ZIP64 extra field is added for the markers, so a
    // caller who wants one puts it in centralExtra.
    bool zip64SizeMarkers = false; // 0xFFFFFFFF sizes in the central header
};

struct RawZipOptions
{
    bool zip64EndRecord = false; // a ZIP64 end record and locator before the end record
    // A negative value means the real number of entries. Zero or more replaces it in the end
    // record and in the ZIP64 one, cut to 16 bits.
    int entryCountOverride = -1;
};

inline RawZipEntry rawDirectory(const QByteArray &name)
{
    RawZipEntry entry;
    entry.name = name;
    entry.externalAttr = 0x41ED0010u;
    return entry;
}

inline RawZipEntry rawFile(const QByteArray &name, const QByteArray &data = QByteArray("data"))
{
    RawZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// A payload of 16 bytes gives 20: two of id, two of length, then the payload. Results can be
// joined to put several fields in one extra block.
inline QByteArray extraField(quint16 id, const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << id << quint16(payload.size());
    out.writeRawData(payload.constData(), payload.size());
    return bytes;
}

inline QByteArray buildRawZip(const QVector<RawZipEntry> &entries, const RawZipOptions &options = RawZipOptions())
{
    const quint16 dosTime = 0;
    const quint16 dosDate = 0x21; // 1980-01-01
    QByteArray local;
    QByteArray central;
    QDataStream localOut(&local, QIODevice::WriteOnly);
    QDataStream centralOut(&central, QIODevice::WriteOnly);
    localOut.setByteOrder(QDataStream::LittleEndian);
    centralOut.setByteOrder(QDataStream::LittleEndian);

    for (const RawZipEntry &entry : entries) {
        // Taken before the local header is written, so it points at that header. After a first
        // entry with a one-byte name, four data bytes and no extra field, the second offset is 30
        // + 1 + 4 = 35.
        const quint32 offset = quint32(local.size());
        const quint32 crc = QuaCrc32().calculate(entry.data);
        const quint32 size = quint32(entry.data.size());
        localOut << quint32(0x04034b50) << quint16(20) << entry.flags << entry.method << dosTime << dosDate << crc
                 << size << size << quint16(entry.name.size()) << quint16(entry.localExtra.size());
        localOut.writeRawData(entry.name.constData(), entry.name.size());
        localOut.writeRawData(entry.localExtra.constData(), entry.localExtra.size());
        localOut.writeRawData(entry.data.constData(), entry.data.size());

        const quint32 centralSize = entry.zip64SizeMarkers ? 0xFFFFFFFFu : size;
        centralOut << quint32(0x02014b50) << quint16(20) << quint16(20) << entry.flags << entry.method << dosTime
                   << dosDate << crc << centralSize << centralSize << quint16(entry.name.size())
                   << quint16(entry.centralExtra.size()) << quint16(0) << quint16(0) << quint16(0)
                   << entry.externalAttr << offset;
        centralOut.writeRawData(entry.name.constData(), entry.name.size());
        centralOut.writeRawData(entry.centralExtra.constData(), entry.centralExtra.size());
    }

    QByteArray archive = local + central;
    // Append places the stream at the end; WriteOnly would discard the headers already joined.
    QDataStream out(&archive, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint16 count = options.entryCountOverride >= 0 ? quint16(options.entryCountOverride) : quint16(entries.size());
    if (options.zip64EndRecord) {
        // Measured before the record is written, because the locator must give the record's own
        // start.
        const quint64 recordOffset = quint64(archive.size());
        // The record is 56 bytes long; its length field leaves out the signature and itself, hence
        // 56 - 12 = 44.
        out << quint32(0x06064b50) << quint64(44) << quint16(45) << quint16(45) << quint32(0) << quint32(0)
            << quint64(count) << quint64(count) << quint64(central.size()) << quint64(local.size());
        out << quint32(0x07064b50) << quint32(0) << recordOffset << quint32(1);
    }
    // The directory starts where the local part ends, so local.size() is its offset. These fields
    // keep their plain values even when a ZIP64 record precedes them.
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << count << count << quint32(central.size())
        << quint32(local.size()) << quint16(0);
    return archive;
}

#endif // ZIPBUILDER_H
