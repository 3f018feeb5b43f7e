#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// One entry of a ZIP archive's central directory.
struct KdZipEntry
{
    QString name;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 externalAttr = 0;
    quint32 localHeaderOffset = 0;
};

// Read-only view of a ZIP archive held in memory: a resource's own bytes or a
// mapped file, read as a whole only when it cannot be mapped. Reads the
// central directory and finds each entry's data; inflating is left to the
// caller. ZIP64 and multi-disk archives are not supported.
class KdZipArchive
{
public:
    static constexpr quint16 MethodStored = 0;
    static constexpr quint16 MethodDeflated = 8;

    // Makes the archive's bytes available and reads its end record; false
    // when the file cannot be opened or is no ZIP archive.
    bool open(const QString &zipFile);

    // The entries in directory order. Stops at the first damaged record and
    // then reports directoryComplete() false.
    QVector<KdZipEntry> entries(QString *problem = nullptr) const;
    // Sum of the uncompressed sizes of the readable entries.
    qulonglong totalUncompressedSize() const;

    // The entry's stored (compressed) bytes; null with a problem text when
    // its local header or data lies outside the archive or is damaged.
    const char *entryData(const KdZipEntry &entry, QString *problem) const;

private:
    QFile m_file;
    QByteArray m_copy; // only when the file cannot be mapped
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_centralOffset = 0;
    qint64 m_centralEnd = 0;
    int m_entryCount = 0;
};
