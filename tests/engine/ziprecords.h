#pragma once

#include <QByteArray>
#include <QString>

// Finds and changes fields of a ZIP archive's records in its bytes, to make
// the damaged archives the reading tests need.
namespace ZipRecords {

// Offset of the central directory record of the entry `name`; -1 if none.
int centralRecord(const QByteArray &archive, const QString &name);
// Offset of the local header of the entry `name`; -1 if none.
int localHeader(const QByteArray &archive, const QString &name);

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

bool readFile(const QString &path, QByteArray *bytes);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace ZipRecords
