/*
 * Turns the packed bytes of one ZIP entry at a time into its original content and compares length
 * and CRC-32 with the entry's record. begin() fetches the packed bytes and resets the per-entry
 * state; next() then picks a route by method and by whether the entry exceeds the whole-entry
 * limit. One-call routes finish in handOverWhole(), while streamed ones pass each piece through
 * handOverPiece() and test the end of the data after the last. Decoders and the output buffer are
 * kept from entry to entry, and `done` stops reading after the end or a failure.
 */
#include "kdzipinflater.h"

#include "kderror.h"
#include "kdziparchive.h"

#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>


namespace {

QString crcProblem() { return QStringLiteral("CRC differs"); }
QString sizeProblem() { return QStringLiteral("size differs"); }
QString shortProblem() { return QStringLiteral("data ends early"); }

// The decoder's window bound is a power of two, given as its exponent.
int log2Of(qint64 value)
{
    // Rounds down to the exponent of the largest power of two not above the value: 16 MiB is 2^24,
    // so the loop stops at 24 because 2^25 is larger. Values below 2 give 0.
    int log = 0;
    while ((qint64(1) << (log + 1)) <= value)
        ++log;
    return log;
}

QString zstdProblem(size_t result)
{
    // The output buffer offered for a whole entry is exactly the recorded size, so running out of
    // room means the data holds more than the record says, not that it is damaged.
    if (ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall)
        return sizeProblem();
    if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
        return QStringLiteral("zstd window larger than allowed");
    return QStringLiteral("zstd data damaged (%1)").arg(QString::fromLatin1(ZSTD_getErrorName(result)));
}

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
        // inflateEnd() may only follow a successful inflateInit2(), which the flag records.
        // ZSTD_freeDCtx() accepts null, so it needs no such test. A lent buffer stays the caller's
        // and is not freed here.
        if (streamReady)
            inflateEnd(&stream);
        ZSTD_freeDCtx(zstd);
    }

    bool nextWhole(const char **data, qint64 *size, QString *error);
    bool nextStreamed(const char **data, qint64 *size, QString *error);
    bool nextStored(const char **data, qint64 *size, QString *error);
    bool nextZstdWhole(const char **data, qint64 *size, QString *error);
    bool nextZstdStreamed(const char **data, qint64 *size, QString *error);
    bool zstdReady(QString *error);
    bool zstdStreamEnds(QString *error);
    bool handOverPiece(char *target, quint32 got, quint32 wanted, const char **data, qint64 *size, QString *error);
    bool handOverWhole(char *target, size_t length, const char **data, qint64 *size, QString *error) const;
    char *buffer(qint64 size);

    const qint64 wholeEntryLimit;
    libdeflate_decompressor *decompressor = nullptr;
    z_stream stream{};
    bool streamReady = false;
    ZSTD_DCtx *zstd = nullptr;
    ZSTD_inBuffer zstdIn{};
    size_t zstdFrameLeft = 0; // 0 between frames
    std::unique_ptr<char[]> out; // not cleared: every byte handed over is written first
    qint64 outSize = 0;
    char *lent = nullptr; // the caller's buffer, when given
    qint64 lentSize = 0;

    // The entry being read.
    const char *source = nullptr;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 expectedCrc = 0;
    quint16 method = 0;
    bool streamed = false;
    // Bytes handed out so far. Pieces are cut to what remains, so uncompressedSize - produced
    // cannot wrap below zero.
    quint32 produced = 0;
    quint32 crc = 0;
    // Starts true, so next() before any begin() reports success with no data instead of reading a
    // null source.
    bool done = true;
};

char *KdZipInflater::Private::buffer(qint64 size)
{
    // Without a lent buffer lentSize is 0, and the decoding routes ask for at least 1 byte, so a
    // null `lent` is not returned from here.
    if (size <= lentSize)
        return lent;
    if (outSize < size) {
        out.reset();
        out.reset(new char[size_t(size)]);
        outSize = size;
    }
    return out.get();
}

// A negative limit counts as 0: every entry with content is then streamed, and only empty ones
// take the whole route.
KdZipInflater::KdZipInflater(qint64 wholeEntryLimit)
    : d(new Private(qMax<qint64>(wholeEntryLimit, 0)))
{
}

KdZipInflater::~KdZipInflater() = default;

qint64 KdZipInflater::bufferSizeFor(const QVector<KdZipEntry> &entries, qint64 wholeEntryLimit)
{
    qint64 largest = 0;
    for (const KdZipEntry &entry : entries) {
        // Stored entries are handed over in place and need no buffer. With a 32 MiB limit,
        // deflated entries of 5 MiB and 100 MiB count as 5 MiB and one 1 MiB piece, so the answer
        // is 5 MiB. The limit must match the constructor's for the answer to fit.
        if (entry.method == KdZipArchive::MethodStored)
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
    // Set before anything can fail, so after a failed begin() next() finds nothing to read instead
    // of going on with the previous entry.
    d->done = true;
    d->source = archive.entryData(entry, error);
    if (!d->source)
        return false;
    d->compressedSize = entry.compressedSize;
    d->uncompressedSize = entry.uncompressedSize;
    d->expectedCrc = entry.crc;
    d->method = entry.method;
    // An entry of exactly the limit still comes out whole. Stored entries follow the same rule,
    // which decides the size of their pieces.
    d->streamed = entry.uncompressedSize > d->wholeEntryLimit;
    d->produced = 0;
    d->crc = 0;
    d->done = false;
    if (d->method == KdZipArchive::MethodZstd) {
        if (!d->zstdReady(error)) {
            d->done = true;
            return false;
        }
        d->zstdIn = {d->source, d->compressedSize, 0};
        d->zstdFrameLeft = 0;
    }
    if (d->method == KdZipArchive::MethodDeflated && d->streamed) {
        if (!d->streamReady) {
            // Negative window bits select raw deflate, the form ZIP uses, without zlib's header
            // and checksum trailer.
            if (inflateInit2(&d->stream, -MAX_WBITS) != Z_OK) {
                d->done = true;
                return KdError::fail(error, QStringLiteral("inflater cannot be set up"));
            }
            d->streamReady = true;
        } else {
            // Keeps the allocated state and the raw-deflate setting, and only forgets the previous
            // entry, even one abandoned halfway.
            inflateReset(&d->stream);
        }
        // The cast only satisfies zlib's non-const field type; inflate() does not write to its
        // input.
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
    // Reading past the end, or after a failure, is no error: it returns true with null data and
    // size 0, so callers must test atEnd() to stop.
    if (d->done)
        return true;
    bool ok = false;
    if (d->method == KdZipArchive::MethodStored)
        ok = d->nextStored(data, size, error);
    else if (d->method == KdZipArchive::MethodZstd)
        ok = d->streamed ? d->nextZstdStreamed(data, size, error) : d->nextZstdWhole(data, size, error);
    else if (d->streamed)
        ok = d->nextStreamed(data, size, error);
    else
        ok = d->nextWhole(data, size, error);
    // Some routes set the pointers before their last check, so they are cleared here and a failed
    // call never exposes bytes.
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
    // The CRC is known only once the last piece is counted: a 40 MiB entry comes as 40 pieces, and
    // 39 of them have been handed over by the time a mismatch shows.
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
    // At least one byte, so an empty entry also gets a real pointer to decode into.
    char *target = buffer(qMax<qint64>(uncompressedSize, 1));
    size_t actualIn = 0;
    size_t actualOut = 0;
    // Asking for actualOut makes libdeflate accept output shorter than the room given;
    // handOverWhole() then compares that length with the record.
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor, source, compressedSize, target, uncompressedSize, &actualIn, &actualOut);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        return KdError::fail(error, sizeProblem());
    }
    if (result != LIBDEFLATE_SUCCESS) {
        return KdError::fail(error, QStringLiteral("deflate data damaged"));
    }
    return handOverWhole(target, actualOut, data, size, error);
}

// A streamed piece is handed over (and counted into the CRC) only when it
// is as long as asked for: the data ended early otherwise.
bool KdZipInflater::Private::handOverPiece(char *target, quint32 got, quint32 wanted, const char **data, qint64 *size,
                                           QString *error)
{
    if (got < wanted) {
        done = true;
        return KdError::fail(error, shortProblem());
    }
    crc = libdeflate_crc32(crc, target, got);
    produced += got;
    *data = target;
    *size = got;
    return true;
}

// An entry unpacked in one call is handed over only when it is whole and
// matches its record.
bool KdZipInflater::Private::handOverWhole(char *target, size_t length, const char **data, qint64 *size,
                                           QString *error) const
{
    // The decoders are given room for uncompressedSize bytes and no more, so a different length
    // can only be a shorter one.
    if (length != uncompressedSize) {
        return KdError::fail(error, shortProblem());
    }
    if (libdeflate_crc32(0, target, length) != expectedCrc) {
        return KdError::fail(error, crcProblem());
    }
    *data = target;
    *size = qint64(length);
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
    // Z_BUF_ERROR only says that no progress was possible, as when the input is used up. It is let
    // through so that handOverPiece() reports the missing bytes as data ending early.
    if (result != Z_OK && !ended && result != Z_BUF_ERROR) {
        done = true;
        return KdError::fail(error, QStringLiteral("deflate data damaged"));
    }
    if (!handOverPiece(target, got, wanted, data, size, error))
        return false;
    if (produced < uncompressedSize)
        return true;
    done = true;
    if (!ended) {
        // All bytes are out; the stream must end here, without more.
        Bytef extra = 0;
        // inflate() can return Z_OK with the output full before it has read the end marker. The
        // spare byte lets it go on, and avail_out still at 1 shows that it had nothing more to
        // write.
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

bool KdZipInflater::Private::zstdReady(QString *error)
{
    if (!zstd) {
        zstd = ZSTD_createDCtx();
        // A frame asking for a larger window is refused instead of allocated.
        if (!zstd
            || ZSTD_isError(ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax,
                                                   log2Of(KdZipArchive::MaxZstdWindow)))) {
            return KdError::fail(error, QStringLiteral("zstd decoder cannot be set up"));
        }
    }
    // Drops a half-read frame of the previous entry but keeps the parameters; resetting those too
    // would lose the window bound set above.
    ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
    return true;
}

bool KdZipInflater::Private::nextZstdWhole(const char **data, qint64 *size, QString *error)
{
    done = true;
    char *target = buffer(qMax<qint64>(uncompressedSize, 1));
    // Every frame of the data, skippable ones included, into one buffer that
    // holds exactly the recorded size.
    const size_t result = ZSTD_decompressDCtx(zstd, target, uncompressedSize, source, compressedSize);
    if (ZSTD_isError(result)) {
        return KdError::fail(error, zstdProblem(result));
    }
    return handOverWhole(target, result, data, size, error);
}

bool KdZipInflater::Private::nextZstdStreamed(const char **data, qint64 *size, QString *error)
{
    char *target = buffer(PieceSize);
    const quint32 wanted = quint32(qMin<qint64>(uncompressedSize - produced, PieceSize));
    ZSTD_outBuffer piece{target, wanted, 0};
    while (piece.pos < piece.size) {
        const size_t inBefore = zstdIn.pos;
        const size_t outBefore = piece.pos;
        if (zstdIn.pos == zstdIn.size && zstdFrameLeft == 0)
            break; // every frame is complete and the data is used up
        const size_t result = ZSTD_decompressStream(zstd, &piece, &zstdIn);
        if (ZSTD_isError(result)) {
            done = true;
            return KdError::fail(error, zstdProblem(result));
        }
        // Zero means the frame is complete and fully flushed; any other value is only a hint for
        // the next input size, so it is compared with 0 and not counted with.
        zstdFrameLeft = result;
        if (zstdIn.pos == inBefore && piece.pos == outBefore)
            break; // a frame cut short: no input left to finish it
    }
    const quint32 got = quint32(piece.pos);
    if (!handOverPiece(target, got, wanted, data, size, error))
        return false;
    if (produced < uncompressedSize)
        return true;
    done = true;
    // Comes before the CRC test, so surplus data is reported as a size problem.
    if (!zstdStreamEnds(error))
        return false;
    if (crc != expectedCrc) {
        return KdError::fail(error, crcProblem());
    }
    return true;
}

// All recorded bytes are out: what is left of the data must finish the
// last frame, or be skippable frames, without a byte more.
bool KdZipInflater::Private::zstdStreamEnds(QString *error)
{
    char extra = 0;
    // Typical case: the content is out but the frame's checksum is unread, so one turn consumes
    // it, writes nothing and gets 0 back. Each turn must consume input or fail, so the loop ends.
    while (zstdIn.pos < zstdIn.size || zstdFrameLeft != 0) {
        ZSTD_outBuffer probe{&extra, 1, 0};
        const size_t inBefore = zstdIn.pos;
        const size_t result = ZSTD_decompressStream(zstd, &probe, &zstdIn);
        if (ZSTD_isError(result))
            return KdError::fail(error, zstdProblem(result));
        zstdFrameLeft = result;
        // More data than recorded, or a frame that cannot end.
        if (probe.pos != 0 || zstdIn.pos == inBefore)
            return KdError::fail(error, sizeProblem());
    }
    return true;
}
