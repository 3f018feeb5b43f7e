/*
 * Walks a PE file's headers, from the DOS header over the signature and COFF header to the
 * optional header, to find the data directory entry that locates the certificate table. Each step
 * reads only what the one before it has located, and a short read stops the walk. A file that is
 * no PE image or has no such entry gives a plain false, while contradictory headers also set the
 * error text.
 */
#include "kdpeimage.h"

#include <QIODevice>
#include <QtEndian>

namespace {

constexpr int kDosHeaderSize = 64;
constexpr int kPeOffsetField = 0x3c;
constexpr int kCoffHeaderSize = 20;
constexpr int kOptionalHeaderSizeField = 16; // within the COFF header
constexpr quint16 kPe32 = 0x10b;
constexpr quint16 kPe32Plus = 0x20b;
constexpr int kSecurityIndex = 4;
constexpr int kDirectoryEntrySize = 8;
// Real headers sit within the first pages; anything further is damage.
constexpr quint32 kMaxHeaderOffset = 1u << 20;

bool damaged(QString *error, const QString &what)
{
    if (error)
        *error = QStringLiteral("the executable's headers are damaged: %1").arg(what);
    return false;
}

// A short read counts as failure, so callers may rely on having all the bytes they asked for.
bool readAt(QIODevice *file, qint64 offset, int size, QByteArray *bytes)
{
    if (!file->seek(offset))
        return false;
    *bytes = file->read(size);
    return bytes->size() == size;
}

// Does no range check: the caller must know that the value's bytes at this position lie within the
// array.
template <typename T>
T le(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<T>(reinterpret_cast<const uchar *>(bytes.constData()) + at);
}

// The file offset of the PE signature; 0 when `file` is no PE image.
quint32 peSignatureOffset(QIODevice *file)
{
    QByteArray dos;
    if (!readAt(file, 0, kDosHeaderSize, &dos) || !dos.startsWith("MZ"))
        return 0;
    const quint32 peOffset = le<quint32>(dos, kPeOffsetField);
    QByteArray signature;
    // Offset 0 has to be refused here, since 0 is also the answer for "no image".
    if (peOffset < 2 || peOffset > kMaxHeaderOffset || !readAt(file, peOffset, 4, &signature)
        || signature != QByteArray("PE\0\0", 4))
        return 0;
    return peOffset;
}

} // namespace

bool KdPeImage::isImage(QIODevice *file)
{
    return peSignatureOffset(file) != 0;
}

bool KdPeImage::certificateTable(QIODevice *file, CertificateTable *table, QString *error)
{
    // Cleared at the start, because an empty error is how callers tell an unsigned file from a
    // damaged one.
    if (error)
        error->clear();
    const qint64 fileSize = file->size();
    const quint32 peOffset = peSignatureOffset(file);
    QByteArray pe;
    if (peOffset == 0 || !readAt(file, peOffset, 4 + kCoffHeaderSize, &pe))
        return false;
    const quint16 optionalSize = le<quint16>(pe, 4 + kOptionalHeaderSizeField);
    const qint64 optionalOffset = qint64(peOffset) + 4 + kCoffHeaderSize;
    QByteArray optional;
    if (optionalSize < 2 || !readAt(file, optionalOffset, optionalSize, &optional))
        return damaged(error, QStringLiteral("the optional header is cut off"));
    const quint16 magic = le<quint16>(optional, 0);
    if (magic != kPe32 && magic != kPe32Plus)
        return damaged(error, QStringLiteral("unknown optional header 0x%1").arg(magic, 0, 16));
    // The directory starts later in the 64-bit form. The security entry is at 96 + 4 * 8 = 128 for
    // PE32 and at 112 + 32 = 144 for PE32+, so the header must have at least 136 or 152 bytes.
    const int countField = magic == kPe32 ? 92 : 108;
    const int directory = countField + 4;
    const int entry = directory + kSecurityIndex * kDirectoryEntrySize;
    if (optionalSize < entry + kDirectoryEntrySize || le<quint32>(optional, countField) <= quint32(kSecurityIndex))
        return false; // no security entry: nothing signed
    const quint32 offset = le<quint32>(optional, entry);
    const quint32 size = le<quint32>(optional, entry + 4);
    if (offset == 0 && size == 0)
        return false;
    // The sums are made in 64 bits, as two large 32-bit values could wrap and pass. Only lying
    // behind the headers and inside the file is checked; bundleEnd itself demands that the table
    // end the file.
    if (offset < quint64(optionalOffset) + optionalSize || size == 0 || quint64(offset) + size > quint64(fileSize))
        return damaged(error, QStringLiteral("the certificate table lies outside the file"));
    table->offset = offset;
    table->size = size;
    table->entryOffset = optionalOffset + entry;
    return true;
}
