#pragma once

// ZIP archives for tests: well-formed ones written with QuaZip (zstd entries
// patched to method 93 after), archives
// written record by record for the faults no well-behaved writer produces,
// and finding and changing the records of an archive's bytes.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

namespace KdTest {

// External attributes: the Unix mode in the high half, the DOS bits in the low.
constexpr quint32 kZipFolderAttr = 0x41FF0010u;  // drwxrwxrwx, directory
constexpr quint32 kZipFileAttr = 0x81B60000u;    // -rw-rw-rw-

struct ZipEntry
{
    QString name;
    QByteArray data;
    bool directory = false;
    bool stored = false;       // method 0 instead of deflate
    bool zstd = false;         // method 93 (zstd, one frame at level 3) instead of deflate
    quint32 externalAttr = 0;  // 0: kZipFolderAttr for folders, kZipFileAttr for files
    QByteArray rawDeflate;     // when set: stored as this deflate stream, data gives size and CRC
    QByteArray rawZstd;        // when set (with zstd): stored as these zstd frames, data gives size and CRC

    static ZipEntry dir(const QString &name, quint32 attr = 0);
    static ZipEntry file(const QString &name, const QByteArray &data, quint32 attr = 0);
};

// Writes a ZIP archive with QuaZip; entries keep the given order.
bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Relative path -> bytes, for every file entry of a ZIP archive, read with
// QuaZip (zstd entries decoded with libzstd's one-call decoder).
QMap<QString, QByteArray> zipFiles(const QString &zipPath);

// One zstd frame of `data`, its size recorded, at `level`.
QByteArray zstdFrame(const QByteArray &data, int level = 3);

// Deterministic, compressible but not trivial content.
QByteArray sampleData(int size, quint32 seed = 1);

// One entry of an archive written record by record: data is written as it
// is (method and flags only say what it claims to be).
struct RawZipEntry
{
    QByteArray name;
    quint32 externalAttr = 0x81A40000u;
    quint16 method = 0;
    quint16 flags = 0;
    QByteArray data;
    QByteArray centralExtra;
    QByteArray localExtra;
    bool zip64SizeMarkers = false;  // 0xFFFFFFFF sizes in the central header
};

struct RawZipOptions
{
    bool zip64EndRecord = false;  // a ZIP64 end record and locator before the end record
    int entryCountOverride = -1;
};

RawZipEntry rawDirectory(const QByteArray &name);
RawZipEntry rawFile(const QByteArray &name, const QByteArray &data = QByteArray("data"));
// An extra field: header id, size, payload.
QByteArray extraField(quint16 id, const QByteArray &payload);
// The bytes of an archive with these entries, in this order.
QByteArray buildRawZip(const QVector<RawZipEntry> &entries, const RawZipOptions &options = RawZipOptions());

// Finds and changes fields of an archive's records in its bytes, to make
// the damaged archives the reading tests need.
namespace ZipRecords {

// Offset of the central directory record of the entry `name`; -1 if none.
int centralRecord(const QByteArray &archive, const QString &name);
// Offset of the local header of the entry `name`; -1 if none.
int localHeader(const QByteArray &archive, const QString &name);
// Offset of the entry's data (after its local header); -1 if none.
int entryData(const QByteArray &archive, const QString &name);

// Field offsets inside a central directory record.
enum CentralField {
    Flags = 8,
    Method = 10,
    Crc = 16,
    CompressedSize = 20,
    UncompressedSize = 24,
    NameLength = 28,
    LocalHeaderOffset = 42,
};

quint32 read32(const QByteArray &bytes, int at);
void write16(QByteArray &bytes, int at, quint16 value);
void write32(QByteArray &bytes, int at, quint32 value);

} // namespace ZipRecords

} // namespace KdTest
