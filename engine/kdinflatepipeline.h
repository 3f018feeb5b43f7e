#pragma once

#include "kdziparchive.h"

#include <QMutex>
#include <QQueue>
#include <QString>
#include <QVector>
#include <QWaitCondition>

#include <memory>
#include <vector>

class QThread;

// Inflates the file entries of an archive on helper threads, ahead of the
// one thread that writes them to disk in archive order.
//
// Each entry comes out as a sequence of pieces of at most PieceSize bytes;
// every piece but an entry's last holds a whole number of 4096-byte chunks.
// The data of a piece is valid until it is released. The CRC and the size
// are checked as the data comes out: a damaged entry still hands over what
// could be inflated (whole chunks only), and its last piece carries the
// problem. Memory stays bounded: helpers wait for free blocks, and only the
// entry the writer is waiting for may use the last few, so the writer is
// never starved by entries further ahead.
class KdInflatePipeline
{
public:
    static constexpr int PieceSize = 256 * 1024;

    enum class Status {
        Ok,
        OpenFailed, // the entry's data could not be found; nothing came out
        ReadFailed, // inflating failed, or the data does not match its CRC or size
    };

    struct Piece
    {
        const char *data = nullptr;
        int size = 0;
        bool last = false;
        Status status = Status::Ok; // meaningful on the last piece
        QString problem;
        int block = -1;
    };

    // `entries` are the file entries to inflate, in the order the writer
    // takes them. `archive` must outlive the pipeline.
    KdInflatePipeline(const KdZipArchive &archive, QVector<KdZipEntry> entries, int helperThreads);
    ~KdInflatePipeline();

    KdInflatePipeline(const KdInflatePipeline &) = delete;
    KdInflatePipeline &operator=(const KdInflatePipeline &) = delete;

    // The next piece of entry `index`. Entries are taken in order, each
    // until its last piece; blocks until the piece is ready.
    Piece take(int index);
    void release(const Piece &piece);

    // Ends the helpers (they finish their current piece) and waits for them.
    void stop();

private:
    struct Job
    {
        QQueue<Piece> pieces;
    };

    void inflateEntries();
    void inflateEntry(int index, void *stream);
    int acquireBlock(int index);
    void push(int index, const Piece &piece);

    const KdZipArchive &m_archive;
    const QVector<KdZipEntry> m_entries;
    QVector<Job> m_jobs;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    QVector<int> m_freeBlocks;

    QMutex m_mutex;
    QWaitCondition m_pieceReady;
    QWaitCondition m_blockFreed;
    int m_nextEntry = 0;
    int m_writerEntry = 0;
    bool m_stopped = false;

    std::vector<std::unique_ptr<QThread>> m_threads;
};
