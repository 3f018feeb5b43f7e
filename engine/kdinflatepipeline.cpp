/*
 * Inflates archive entries on helper threads and hands them, piece by piece, to a single consumer.
 * Each helper claims the next entry under m_mutex, inflates it into blocks from a shared pool and
 * queues the pieces on that entry's job. The consumer calls take() for one entry until its last
 * piece and gives pieces back through release(), which returns their blocks to the pool. Indexes
 * must be taken in rising order, because helpers claim them that way and the entry being taken has
 * first claim on scarce blocks.
 */
#include "kdinflatepipeline.h"

#include <QThread>

#include <zlib.h>

#include <cstring>

namespace {

const int kChunkSize = 4096;
// 48 blocks of 256 KiB: 12 MiB of inflated data in flight at most.
const int kBlockCount = 48;
// Blocks that only the entry the writer waits for may take.
const int kReservedBlocks = 2;

static_assert(KdInflatePipeline::PieceSize % kChunkSize == 0, "pieces hold whole chunks");

} // namespace

KdInflatePipeline::KdInflatePipeline(const KdZipArchive &archive, QVector<KdZipEntry> entries, int helperThreads)
    : m_archive(archive)
    , m_entries(std::move(entries))
    , m_jobs(m_entries.size())
{
    // The reserve keeps emplace_back in acquireBlock from moving the array, since helpers index
    // m_blocks without holding the mutex.
    m_blocks.reserve(kBlockCount);
    for (int i = 0; i < helperThreads; ++i) {
        std::unique_ptr<QThread> thread(QThread::create([this] { inflateEntries(); }));
        thread->start();
        // Neither running nor finished: the system would not give a thread.
        if (thread->isRunning() || thread->isFinished())
            m_threads.push_back(std::move(thread));
    }
}

KdInflatePipeline::~KdInflatePipeline()
{
    stop();
}

void KdInflatePipeline::stop()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stopped = true;
        // A helper waiting for a block would otherwise sleep on, and the waits below would not
        // return.
        m_blockFreed.wakeAll();
    }
    for (const auto &thread : m_threads)
        thread->wait();
}

KdInflatePipeline::Piece KdInflatePipeline::take(int index)
{
    QMutexLocker locker(&m_mutex);
    if (m_writerEntry != index) {
        // The helper on this entry may now use the reserved blocks.
        m_writerEntry = index;
        m_blockFreed.wakeAll();
    }
    if (m_threads.empty()) {
        // Without a single helper nothing would ever come: fail, don't wait.
        Piece failed;
        failed.last = true;
        failed.status = Status::OpenFailed;
        failed.problem = QStringLiteral("no thread to inflate with");
        return failed;
    }
    Job &job = m_jobs[index];
    while (job.pieces.isEmpty())
        m_pieceReady.wait(&m_mutex);
    return job.pieces.dequeue();
}

void KdInflatePipeline::release(const Piece &piece)
{
    if (piece.block < 0)
        return;
    QMutexLocker locker(&m_mutex);
    m_freeBlocks.append(piece.block);
    // Waiters differ in which blocks they may take, so waking a single one could pick a helper
    // that must go on waiting.
    m_blockFreed.wakeAll();
}

void KdInflatePipeline::push(int index, const Piece &piece)
{
    QMutexLocker locker(&m_mutex);
    m_jobs[index].pieces.enqueue(piece);
    // Pieces of later entries only queue up. No wake is lost, because take() sets m_writerEntry
    // under this mutex before it looks at the queue.
    if (index == m_writerEntry)
        m_pieceReady.wakeAll();
}

// A free block for entry `index`, or -1 once stopped.
int KdInflatePipeline::acquireBlock(int index)
{
    QMutexLocker locker(&m_mutex);
    for (;;) {
        if (m_stopped)
            return -1;
        // Blocks not yet allocated count as available: with 3 available a helper further ahead
        // gets one, with 2 it waits while the writer's entry may still take both.
        const int unallocated = kBlockCount - int(m_blocks.size());
        const int available = m_freeBlocks.size() + unallocated;
        if (available > 0 && (index == m_writerEntry || available > kReservedBlocks)) {
            if (!m_freeBlocks.isEmpty())
                return m_freeBlocks.takeLast();
            m_blocks.emplace_back(new char[PieceSize]);
            return int(m_blocks.size()) - 1;
        }
        m_blockFreed.wait(&m_mutex);
    }
}

void KdInflatePipeline::inflateEntries()
{
    z_stream stream{};
    // Negative window bits select raw deflate, the form ZIP entries have, without a zlib header or
    // trailer. One stream serves this helper throughout and is reset for each deflated entry.
    const bool ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
    for (;;) {
        int index = 0;
        {
            QMutexLocker locker(&m_mutex);
            if (m_stopped || m_nextEntry >= m_entries.size())
                break;
            index = m_nextEntry++;
        }
        if (ready) {
            inflateEntry(index, &stream);
        } else {
            // The writer still gets an answer for every entry this helper took.
            Piece failed;
            failed.last = true;
            failed.status = Status::OpenFailed;
            failed.problem = QStringLiteral("inflater cannot be set up");
            push(index, failed);
        }
    }
    if (ready)
        inflateEnd(&stream);
}

void KdInflatePipeline::inflateEntry(int index, void *streamPointer)
{
    auto *stream = static_cast<z_stream *>(streamPointer);
    const KdZipEntry &entry = m_entries.at(index);
    Piece piece;
    const char *source = m_archive.entryData(entry, &piece.problem);
    if (!source) {
        piece.last = true;
        piece.status = Status::OpenFailed;
        push(index, piece);
        return;
    }
    const bool deflated = entry.method == KdZipArchive::MethodDeflated;
    if (deflated) {
        inflateReset(stream);
        stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source));
        stream->avail_in = entry.compressedSize;
    }

    uLong crc = crc32(0L, Z_NULL, 0);
    quint32 produced = 0;
    bool streamEnded = !deflated;
    do {
        piece = Piece();
        // An entry of 600000 bytes comes in pieces of 262144, 262144 and 75712. An empty entry
        // still makes one pass, with nothing wanted, so the writer gets its last piece.
        const quint32 wanted = qMin<quint32>(PieceSize, entry.uncompressedSize - produced);
        if (!deflated) {
            // Stored data is handed over where it lies.
            piece.data = source + produced;
            piece.size = int(wanted);
        } else if (wanted > 0) {
            piece.block = acquireBlock(index);
            if (piece.block < 0)
                return;
            char *out = m_blocks[size_t(piece.block)].get();
            stream->next_out = reinterpret_cast<Bytef *>(out);
            stream->avail_out = wanted;
            const int result = inflate(stream, Z_NO_FLUSH);
            piece.data = out;
            piece.size = int(wanted - stream->avail_out);
            streamEnded = result == Z_STREAM_END;
            // Output short of wanted means the input ran out or the stream ended early, even when
            // inflate reports no error. With 10000 bytes out, 8192 are handed over.
            if ((result != Z_OK && !streamEnded) || piece.size < int(wanted)) {
                // Broken or cut-off data: hand over whole chunks only.
                piece.size -= piece.size % kChunkSize;
                piece.status = Status::ReadFailed;
                const bool cutShort = result == Z_OK || result == Z_BUF_ERROR || streamEnded;
                piece.problem = cutShort ? QStringLiteral("data ends early")
                                         : QStringLiteral("inflate error %1").arg(result);
            }
        }
        // This must come before push(), after which the writer may release the block and another
        // helper overwrite it.
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.data), uInt(piece.size));
        produced += quint32(piece.size);
        piece.last = piece.status != Status::Ok || produced == entry.uncompressedSize;
        if (piece.last && piece.status == Status::Ok) {
            if (!streamEnded) {
                // All bytes are out; the stream must end here, without more.
                Bytef extra = 0;
                // A stream can fill the output exactly before its end mark is read. One spare byte
                // lets inflate read on, and it must stay unused.
                stream->next_out = &extra;
                stream->avail_out = 1;
                streamEnded = inflate(stream, Z_NO_FLUSH) == Z_STREAM_END && stream->avail_out == 1;
            }
            if (!streamEnded) {
                piece.status = Status::ReadFailed;
                piece.problem = QStringLiteral("size differs");
            } else if (crc != entry.crc) {
                piece.status = Status::ReadFailed;
                piece.problem = QStringLiteral("CRC differs");
            }
        }
        push(index, piece);
    } while (!piece.last);
}
