/*
 * Coordinates writers through two cursors under one mutex: m_next hands entries out in order,
 * m_first trails at the earliest unfinished one. Each writer loops over take(), then reports
 * finished() or failed(), which wakes those waiting for m_first to move. The outcome and cleanup
 * calls take no lock, so the writers must have been joined first.
 */
#include "kdentryschedule_p.h"

#include <QFile>
#include <QMutexLocker>

KdEntrySchedule::KdEntrySchedule(const QVector<KdZipEntry> &entries, MakeDirectory makeDirectory, Report report)
    : m_entries(entries)
    , m_makeDirectory(std::move(makeDirectory))
    , m_report(std::move(report))
    , m_done(entries.size(), false)
    , m_kept(entries.size(), 0)
{
}

int KdEntrySchedule::take()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stopped && m_next < m_entries.size()) {
        const int index = m_next;
        if (!m_entries.at(index).isDirectory()) {
            ++m_next;
            return index;
        }
        if (m_first < index) {
            // Another writer may take this directory meanwhile: look
            // at the next entry again after waking.
            m_changed.wait(&m_mutex);
            continue;
        }
        KdFailure::Cause cause = KdFailure::Cause::None;
        if (!m_makeDirectory(index, &cause)) {
            failLocked(index, cause);
            break;
        }
        ++m_next;
        finishLocked(index);
    }
    return -1;
}

bool KdEntrySchedule::waitForTurn(int index)
{
    QMutexLocker locker(&m_mutex);
    // A later failure does not end the wait: entry 5 waits on if 7 failed, but gives up if 3
    // failed, since m_first can never pass 3.
    while (m_first < index && !(m_stopped && m_failed < index))
        m_changed.wait(&m_mutex);
    return m_first == index;
}

void KdEntrySchedule::created(int index)
{
    QMutexLocker locker(&m_mutex);
    m_created.append(index);
}

void KdEntrySchedule::wrote(int index, qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    if (index == m_first)
        m_report(bytes);
    else
        m_kept[index] += bytes;
}

void KdEntrySchedule::finished(int index)
{
    QMutexLocker locker(&m_mutex);
    finishLocked(index);
}

void KdEntrySchedule::failed(int index, KdFailure::Cause cause)
{
    QMutexLocker locker(&m_mutex);
    failLocked(index, cause);
}

bool KdEntrySchedule::succeeded(KdFailure::Cause *cause) const
{
    return m_stopped ? KdFailure::fail(cause, m_failure) : true;
}

void KdEntrySchedule::removeFilesAfterFailure(const std::function<QString(int)> &targetOf)
{
    for (const int index : qAsConst(m_created)) {
        if (m_stopped && index > m_failed)
            QFile::remove(targetOf(index));
    }
}

void KdEntrySchedule::finishLocked(int index)
{
    // Say 1 is done with 500 bytes kept when 0 finishes: m_first passes both, reporting the 500,
    // and stops at 2.
    m_done[index] = true;
    while (m_first < m_entries.size() && m_done.at(m_first)) {
        reportKept(m_first);
        ++m_first;
    }
    // Flushes the new first entry's backlog now, because wrote() reports its further pieces
    // directly.
    if (m_first < m_entries.size())
        reportKept(m_first);
    m_changed.wakeAll();
}

void KdEntrySchedule::reportKept(int index)
{
    if (m_kept.at(index) > 0)
        m_report(m_kept.at(index));
    m_kept[index] = 0;
}

void KdEntrySchedule::failLocked(int index, KdFailure::Cause cause)
{
    // Writers may fail out of order: if 7 fails and then 4, 4 replaces it.
    if (!m_stopped || index < m_failed) {
        m_failed = index;
        m_failure = cause;
    }
    m_stopped = true;
    m_changed.wakeAll();
}
