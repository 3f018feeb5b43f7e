#include "kdprogressrelay.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

struct KdProgressRelay::State
{
    QMutex mutex;
    QWaitCondition deliveryDone;
    QVector<int> pending;   // runs of bytes not reported yet
    qulonglong done = 0;    // bytes reported so far
    bool scheduled = false; // a delivery is queued in the receiver thread
    bool delivering = false;
    bool finished = false;
    Report report;
    QObject *context = nullptr; // lives in the receiver thread; carries the deliveries
};

KdProgressRelay::KdProgressRelay(QThread *receiverThread, Report report)
    : m_state(std::make_shared<State>())
{
    m_state->report = std::move(report);
    m_state->context = new QObject;
    m_state->context->moveToThread(receiverThread);
}

KdProgressRelay::~KdProgressRelay()
{
    finish();
}

void KdProgressRelay::add(int bytes)
{
    if (bytes <= 0)
        return;
    bool post = false;
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->finished)
            return;
        m_state->pending.append(bytes);
        post = !m_state->scheduled;
        m_state->scheduled = true;
    }
    // One delivery per wake-up of the receiver thread, however many runs
    // it finds by then.
    if (post) {
        const std::shared_ptr<State> state = m_state;
        QMetaObject::invokeMethod(m_state->context, [state] { deliver(state); }, Qt::QueuedConnection);
    }
}

void KdProgressRelay::deliver(const std::shared_ptr<State> &state)
{
    QVector<int> runs;
    qulonglong done = 0;
    {
        QMutexLocker locker(&state->mutex);
        state->scheduled = false;
        if (state->finished)
            return;
        runs.swap(state->pending);
        done = state->done;
        state->delivering = true;
    }
    for (const int bytes : qAsConst(runs))
        reportChunks(state->report, bytes, done);
    QMutexLocker locker(&state->mutex);
    state->done = done;
    state->delivering = false;
    state->deliveryDone.wakeAll();
}

void KdProgressRelay::finish()
{
    QVector<int> runs;
    qulonglong done = 0;
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->finished)
            return;
        while (m_state->delivering)
            m_state->deliveryDone.wait(&m_state->mutex);
        m_state->finished = true;
        runs.swap(m_state->pending);
        done = m_state->done;
    }
    for (const int bytes : qAsConst(runs))
        reportChunks(m_state->report, bytes, done);
    m_state->report = Report();
    // Deleted in its own thread, after any delivery still queued for it.
    m_state->context->deleteLater();
}

void KdProgressRelay::reportChunks(const Report &report, int bytes, qulonglong &done)
{
    for (int at = 0; at < bytes; at += ChunkSize) {
        done += qulonglong(qMin(ChunkSize, bytes - at));
        report(done);
    }
}
