#include "kdzipinflater.h"

#include "kderror.h"
#include "kdziparchive.h"

#include <libdeflate.h>
#include <zlib.h>


namespace {

QString crcProblem() { return QStringLiteral("CRC differs"); }
QString sizeProblem() { return QStringLiteral("size differs"); }
QString shortProblem() { return QStringLiteral("data ends early"); }

} // namespace

struct KdZipInflater::Private
{
    explicit Private(qint64 limit)
        : wholeEntryLimit(limit)
    {
    }

    ~Private()
    {
        if (decompressor)
            libdeflate_free_decompressor(decompressor);
        if (streamReady)
            inflateEnd(&stream);
    }

    bool nextWhole(const char **data, qint64 *size, QString *error);
    bool nextStreamed(const char **data, qint64 *size, QString *error);
    bool nextStored(const char **data, qint64 *size, QString *error);
    char *buffer(qint64 size);

    const qint64 wholeEntryLimit;
    libdeflate_decompressor *decompressor = nullptr;
    z_stream stream{};
    bool streamReady = false;
    std::unique_ptr<char[]> out; // not cleared: every byte handed over is written first
    qint64 outSize = 0;
    char *lent = nullptr; // the caller's buffer, when given
    qint64 lentSize = 0;

    // The entry being read.
    const char *source = nullptr;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 expectedCrc = 0;
    bool deflated = false;
    bool streamed = false;
    quint32 produced = 0;
    quint32 crc = 0;
    bool done = true;
};

char *KdZipInflater::Private::buffer(qint64 size)
{
    if (size <= lentSize)
        return lent;
    if (outSize < size) {
        out.reset();
        out.reset(new char[size_t(size)]);
        outSize = size;
    }
    return out.get();
}

KdZipInflater::KdZipInflater(qint64 wholeEntryLimit)
    : d(new Private(qMax<qint64>(wholeEntryLimit, 0)))
{
}

KdZipInflater::~KdZipInflater() = default;

qint64 KdZipInflater::bufferSizeFor(const QVector<KdZipEntry> &entries, qint64 wholeEntryLimit)
{
    qint64 largest = 0;
    for (const KdZipEntry &entry : entries) {
        if (entry.method != KdZipArchive::MethodDeflated)
            continue;
        const qint64 size = entry.uncompressedSize;
        largest = qMax(largest, size > wholeEntryLimit ? PieceSize : size);
    }
    return largest;
}

void KdZipInflater::useBuffer(char *buffer, qint64 size)
{
    d->lent = buffer;
    d->lentSize = buffer ? size : 0;
}

bool KdZipInflater::begin(const KdZipArchive &archive, const KdZipEntry &entry, QString *error)
{
    d->done = true;
    d->source = archive.entryData(entry, error);
    if (!d->source)
        return false;
    d->compressedSize = entry.compressedSize;
    d->uncompressedSize = entry.uncompressedSize;
    d->expectedCrc = entry.crc;
    d->deflated = entry.method == KdZipArchive::MethodDeflated;
    d->streamed = entry.uncompressedSize > d->wholeEntryLimit;
    d->produced = 0;
    d->crc = 0;
    d->done = false;
    if (d->deflated && d->streamed) {
        if (!d->streamReady) {
            if (inflateInit2(&d->stream, -MAX_WBITS) != Z_OK) {
                d->done = true;
                return KdError::fail(error, QStringLiteral("inflater cannot be set up"));
            }
            d->streamReady = true;
        } else {
            inflateReset(&d->stream);
        }
        d->stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(d->source));
        d->stream.avail_in = d->compressedSize;
    }
    return true;
}

bool KdZipInflater::atEnd() const
{
    return d->done;
}

bool KdZipInflater::streaming() const
{
    return d->streamed;
}

bool KdZipInflater::next(const char **data, qint64 *size, QString *error)
{
    *data = nullptr;
    *size = 0;
    if (d->done)
        return true;
    bool ok = false;
    if (!d->deflated)
        ok = d->nextStored(data, size, error);
    else if (d->streamed)
        ok = d->nextStreamed(data, size, error);
    else
        ok = d->nextWhole(data, size, error);
    if (!ok) {
        *data = nullptr;
        *size = 0;
        d->done = true;
    }
    return ok;
}

bool KdZipInflater::Private::nextStored(const char **data, qint64 *size, QString *error)
{
    const quint32 left = uncompressedSize - produced;
    const quint32 piece = streamed ? quint32(qMin<qint64>(left, PieceSize)) : left;
    crc = libdeflate_crc32(crc, source + produced, piece);
    *data = source + produced;
    *size = piece;
    produced += piece;
    done = produced == uncompressedSize;
    if (done && crc != expectedCrc) {
        return KdError::fail(error, crcProblem());
    }
    return true;
}

bool KdZipInflater::Private::nextWhole(const char **data, qint64 *size, QString *error)
{
    done = true;
    if (!decompressor) {
        decompressor = libdeflate_alloc_decompressor();
        if (!decompressor) {
            return KdError::fail(error, QStringLiteral("inflater cannot be set up"));
        }
    }
    char *target = buffer(qMax<qint64>(uncompressedSize, 1));
    size_t actualIn = 0;
    size_t actualOut = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor, source, compressedSize, target, uncompressedSize, &actualIn, &actualOut);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        return KdError::fail(error, sizeProblem());
    }
    if (result != LIBDEFLATE_SUCCESS) {
        return KdError::fail(error, QStringLiteral("deflate data damaged"));
    }
    if (actualOut != uncompressedSize) {
        return KdError::fail(error, shortProblem());
    }
    if (libdeflate_crc32(0, target, actualOut) != expectedCrc) {
        return KdError::fail(error, crcProblem());
    }
    *data = target;
    *size = qint64(actualOut);
    return true;
}

bool KdZipInflater::Private::nextStreamed(const char **data, qint64 *size, QString *error)
{
    char *target = buffer(PieceSize);
    const quint32 wanted = quint32(qMin<qint64>(uncompressedSize - produced, PieceSize));
    stream.next_out = reinterpret_cast<Bytef *>(target);
    stream.avail_out = wanted;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const quint32 got = wanted - stream.avail_out;
    bool ended = result == Z_STREAM_END;
    if (result != Z_OK && !ended && result != Z_BUF_ERROR) {
        done = true;
        return KdError::fail(error, QStringLiteral("deflate data damaged"));
    }
    if (got < wanted) {
        done = true;
        return KdError::fail(error, shortProblem());
    }
    crc = libdeflate_crc32(crc, target, got);
    produced += got;
    *data = target;
    *size = got;
    if (produced < uncompressedSize)
        return true;
    done = true;
    if (!ended) {
        // All bytes are out; the stream must end here, without more.
        Bytef extra = 0;
        stream.next_out = &extra;
        stream.avail_out = 1;
        ended = inflate(&stream, Z_NO_FLUSH) == Z_STREAM_END && stream.avail_out == 1;
    }
    if (!ended) {
        return KdError::fail(error, sizeProblem());
    }
    if (crc != expectedCrc) {
        return KdError::fail(error, crcProblem());
    }
    return true;
}
