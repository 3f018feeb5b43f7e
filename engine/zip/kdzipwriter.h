#pragma once

#include <QFile>
#include <QString>
#include <QVector>

// Writes a ZIP archive of the plain dialect KdZipArchive reads: one disk, no
// ZIP64, no encryption, no data descriptors, no extra fields, names as given
// (ASCII), the host recorded as MS-DOS and a fixed time, so the same entries
// give the same bytes. The caller compresses; each entry's data is written
// as it comes and its local header completed when the entry ends.
class KdZipWriter
{
public:
    KdZipWriter() = default;
    KdZipWriter(const KdZipWriter &) = delete;
    KdZipWriter &operator=(const KdZipWriter &) = delete;

    // Creates (or truncates) the archive file.
    bool open(const QString &path, QString *error = nullptr);

    // Starts an entry whose data (compressed by `method`) follows through
    // addData(); ended by endEntry() with the uncompressed data's CRC-32
    // and size.
    bool beginEntry(const QByteArray &name, quint16 method, quint32 externalAttr, QString *error = nullptr);
    bool addData(const char *data, qint64 size, QString *error = nullptr);
    bool endEntry(quint32 crc, quint32 uncompressedSize, QString *error = nullptr);

    // Writes the central directory and the end record, and closes the file.
    bool finish(QString *error = nullptr);

private:
    struct Record
    {
        QByteArray name;
        quint16 method = 0;
        quint32 externalAttr = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 localHeaderOffset = 0;
    };

    bool writeBytes(const QByteArray &bytes, QString *error);
    static void putSharedFields(QByteArray &out, const Record &record);
    QByteArray localHeader(const Record &record) const;
    QByteArray centralHeader(const Record &record) const;

    QFile m_file;
    QVector<Record> m_records;
    qint64 m_entryDataSize = 0;
    bool m_inEntry = false;
};
