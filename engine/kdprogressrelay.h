#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QThread;

// Carries a worker thread's progress reports over to the thread its
// receivers live in and makes them there, as direct calls, many per
// wake-up, instead of one queued signal (an allocated event, a wake-up
// write and a context switch) per report.
//
// Progress comes in runs of bytes (add); each run is reported in chunks of
// ChunkSize bytes, the last one shorter when the run does not fill it, with
// the running byte count. Every report is made exactly once and in order:
// first in the receiver thread, and after finish() whatever is left in the
// worker thread itself.
class KdProgressRelay
{
public:
    static constexpr int ChunkSize = 4096;
    using Report = std::function<void(qulonglong done)>;

    // `report` is called with the running byte count, in `receiverThread`
    // while the run goes on and in the calling thread during finish().
    KdProgressRelay(QThread *receiverThread, Report report);
    ~KdProgressRelay();

    KdProgressRelay(const KdProgressRelay &) = delete;
    KdProgressRelay &operator=(const KdProgressRelay &) = delete;

    // Reports `bytes` more bytes in chunks, advancing `done`: what the relay
    // does in whichever thread reports.
    static void reportChunks(const Report &report, int bytes, qulonglong &done);

    // From the worker thread: `bytes` more bytes are done.
    void add(int bytes);

    // From the worker thread, once: waits for a delivery under way in the
    // receiver thread, stops further ones, and makes the reports still
    // pending here. After it returns `report` is never called again, so
    // whatever it refers to may go away. Called by the destructor too.
    void finish();

private:
    struct State;
    static void deliver(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};
