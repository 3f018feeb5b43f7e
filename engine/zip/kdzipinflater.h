#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

class KdZipArchive;
struct KdZipEntry;

// Inflates the entries of an archive one at a time and checks each against
// its record: the CRC-32 and the uncompressed size.
//
// An entry up to the whole-entry limit comes out as one piece, inflated in
// one call and checked before it is handed over, so a damaged entry hands
// over nothing. A larger one is streamed in pieces of PieceSize bytes (whole
// 4096-byte chunks), so memory stays bounded whatever the archive holds;
// its check comes with its last piece. Stored data is handed over where it
// lies in the archive.
class KdZipInflater
{
public:
    static constexpr qint64 PieceSize = 1024 * 1024;
    static constexpr qint64 DefaultWholeEntryLimit = 32 * 1024 * 1024;

    explicit KdZipInflater(qint64 wholeEntryLimit = DefaultWholeEntryLimit);
    ~KdZipInflater();

    KdZipInflater(const KdZipInflater &) = delete;
    KdZipInflater &operator=(const KdZipInflater &) = delete;

    // The buffer an entry of `entries` inflates into at most: the largest
    // one inflated whole, or a streamed piece.
    static qint64 bufferSizeFor(const QVector<KdZipEntry> &entries, qint64 wholeEntryLimit = DefaultWholeEntryLimit);

    // Inflates into `buffer` (owned by the caller, alive while this
    // inflater is used) as long as it is large enough, instead of a buffer
    // of its own that grows, moves and is faulted in again with each larger
    // entry.
    void useBuffer(char *buffer, qint64 size);

    // Starts on `entry` of `archive` (which must outlive the entry's
    // reading); false with *error set when its data cannot be found.
    bool begin(const KdZipArchive &archive, const KdZipEntry &entry, QString *error = nullptr);

    // The next piece of the entry, valid until the next call: sets `data`
    // and `size` (0 for an empty entry) and returns true; false with the
    // *error set when the data is damaged or does not match its record.
    // Call until atEnd().
    bool next(const char **data, qint64 *size, QString *error = nullptr);
    bool atEnd() const;

    // Whether the entry being read is streamed in pieces.
    bool streaming() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
