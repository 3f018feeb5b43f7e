#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// One entry of a ZIP archive's central directory.
struct KdZipEntry
{
    QByteArray rawName; // as stored
    QString name;       // decoded: UTF-8 when flagged so, else the locale's encoding
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 diskStart = 0;
    quint32 externalAttr = 0;
    quint32 localHeaderOffset = 0;
    bool zip64Extra = false;      // carries a ZIP64 extended-information field
    bool encryptionExtra = false; // carries an AES encryption field

    // Directories are told by the MS-DOS directory bit alone.
    bool isDirectory() const { return externalAttr & 0x10u; }
};

// What a check of an archive found first: the entry (empty when the archive
// as a whole is at fault) and the problem.
struct KdZipFinding
{
    enum class Kind {
        None,
        Archive,    // end record or central directory damaged
        UnsafeName, // the entry would be written outside the output directory
        Entry,      // the entry's data cannot be read as described
    };
    Kind kind = Kind::None;
    QString entry;
    QString problem;
};

// Read-only view of a ZIP archive held in memory: a resource's own bytes or a
// mapped file, read as a whole only when it cannot be mapped. Knows the
// record layouts, finds the end record, walks the central directory and
// finds each entry's data; inflating is KdZipInflater's. Only the plain
// dialect is read: one disk, no ZIP64, no encryption; stored, deflated or
// zstd (method 93).
class KdZipArchive
{
public:
    static constexpr quint16 MethodStored = 0;
    static constexpr quint16 MethodDeflated = 8;
    static constexpr quint16 MethodZstd = 93;
    // The largest window a zstd frame may ask for: what an entry streamed in
    // pieces keeps in memory besides its piece.
    static constexpr qint64 MaxZstdWindow = 16 * 1024 * 1024;

    // Makes the archive's bytes available and reads its end record; false,
    // with the reason in *error (when given), when the file cannot be opened
    // or is no archive of the plain dialect.
    bool open(const QString &zipFile, QString *error = nullptr);
    // The same over bytes the caller keeps alive while the archive is used.
    bool openData(const char *data, qint64 size, QString *error = nullptr);

    int entryCount() const { return m_entryCount; }

    // Every record of the central directory, in order. False at the first
    // damaged record, or when the records do not fill the directory as the
    // end record says; `entries` then holds those read before it.
    bool readDirectory(QVector<KdZipEntry> *entries, QString *error = nullptr) const;
    // Sum of the uncompressed sizes of the entries readDirectory() can read,
    // from the same walk without decoding names.
    qulonglong totalUncompressedSize() const;

    // Why the entry's data cannot be read as its record describes it
    // (encryption, ZIP64, unknown method, impossible sizes, a zstd window
    // above MaxZstdWindow, local header
    // damaged or outside the archive, data running into the directory);
    // empty when it can.
    QString entryProblem(const KdZipEntry &entry) const;
    // The entry's stored (compressed) bytes; null with entryProblem() text in
    // *error (when given) when they cannot be read.
    const char *entryData(const KdZipEntry &entry, QString *error = nullptr) const;

    // Everything that can be known before the first byte is unpacked: the
    // whole directory, every entry's record and local header, and names
    // that stay inside the output directory. Fills `entries` when it
    // returns true.
    bool checkForUnpacking(QVector<KdZipEntry> *entries, KdZipFinding *finding) const;

private:
    bool readEndRecord(QString *error);
    template<typename Visit>
    bool walkDirectory(Visit visit, QString *error) const;
    int localHeaderSize(const KdZipEntry &entry, QString *error) const;

    QFile m_file;
    QByteArray m_copy; // only when the file cannot be mapped
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_centralOffset = 0;
    qint64 m_centralEnd = 0;
    int m_entryCount = 0;
};
