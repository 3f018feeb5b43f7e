/*
 * Scans an archive's raw bytes for a record signature followed by a given entry name, and reads,
 * overwrites, loads and saves bytes. Nothing of the ZIP structure is followed: the offset found
 * plus a field offset says where to read or write, and the caller must keep that inside the array.
 */
#include "ziprecords.h"

#include <QFile>
#include <QtEndian>

namespace {

int findRecord(const QByteArray &archive, const QByteArray &signature, int nameLengthAt, int nameAt,
               const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    // Resumes one byte further on, because the four signature bytes can also turn up by chance
    // inside compressed data.
    for (int at = archive.indexOf(signature); at >= 0; at = archive.indexOf(signature, at + 1)) {
        // The name length lies before the name in both record kinds (28 before 46, 26 before 30),
        // so this check covers the read below too.
        if (at + nameAt > archive.size())
            break;
        const int nameLength = qFromLittleEndian<quint16>(archive.constData() + at + nameLengthAt);
        if (archive.mid(at + nameAt, nameLength) == wanted)
            return at;
    }
    return -1;
}

} // namespace

namespace ZipRecords {

int centralRecord(const QByteArray &archive, const QString &name)
{
    return findRecord(archive, QByteArray("PK\x01\x02", 4), 28, 46, name);
}

int localHeader(const QByteArray &archive, const QString &name)
{
    return findRecord(archive, QByteArray("PK\x03\x04", 4), 26, 30, name);
}

quint32 read32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void write16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void write32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

bool readFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace ZipRecords
