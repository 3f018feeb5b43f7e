#pragma once

#include "kdfailure.h"
#include "kdziparchive.h"

#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>

#include <functional>

// Hands the entries of one extraction to its writers and keeps everything
// the run shows in archive order, however many writers there are:
//  - a directory entry is made only once every entry before it is done, and
//    no entry after it is handed out before that;
//  - a file's progress is reported once every entry before it is done (its
//    pieces as they come while it is the first unfinished entry);
//  - the outcome is that of the first failing entry in archive order; the
//    entries before it are all written.
// A writer may write the file after the one being finished, but only into a
// file that did not exist: when an earlier entry fails, that file is removed
// again (removeFilesAfterFailure) and its progress was never reported.
//
// Every call takes the schedule's mutex, and both callbacks run with it held:
// makeDirectory and report are never called by two writers at once, so state
// they alone touch (the run's progress count, the directories made for
// directory entries) needs no lock of its own.
class KdEntrySchedule
{
public:
    using MakeDirectory = std::function<bool(int index, KdFailure::Cause *cause)>;
    using Report = std::function<void(qint64 bytes)>;

    KdEntrySchedule(const QVector<KdZipEntry> &entries, MakeDirectory makeDirectory, Report report);

    // The next file entry to write, or -1 when there is none or the run has
    // failed. Makes the directory entries on the way.
    int take();

    // For a file that already exists: waits until every entry before
    // `index` is done, so that it is never replaced ahead of time. False
    // when an earlier entry failed (the file must be left alone).
    bool waitForTurn(int index);

    // `index`'s file did not exist before this run created it.
    void created(int index);
    void wrote(int index, qint64 bytes);
    void finished(int index);
    void failed(int index, KdFailure::Cause cause);

    // Once the writers are done: whether every entry was written; if not,
    // *cause gets the first failing entry's.
    bool succeeded(KdFailure::Cause *cause) const;

    // Once the writers are done: removes the files written after the
    // first failing entry.
    void removeFilesAfterFailure(const std::function<QString(int)> &targetOf);

private:
    void finishLocked(int index);
    void reportKept(int index);
    void failLocked(int index, KdFailure::Cause cause);

    const QVector<KdZipEntry> &m_entries;
    const MakeDirectory m_makeDirectory;
    const Report m_report;
    QMutex m_mutex;
    QWaitCondition m_changed;
    QVector<bool> m_done;
    QVector<qint64> m_kept; // bytes written, not yet reported
    QVector<int> m_created;
    int m_next = 0;  // the next entry to hand out
    int m_first = 0; // the first entry not done
    bool m_stopped = false;
    int m_failed = -1;
    KdFailure::Cause m_failure = KdFailure::Cause::None;
};
