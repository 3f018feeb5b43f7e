#pragma once

#include "kdfailure.h"

#include <QObject>
#include <QRunnable>
#include <QSet>
#include <QString>
#include <QVector>

class KdProgressRelay;
class KdZipArchive;
struct KdZipEntry;
struct KdZipFinding;

// Unpacks one ZIP archive into an output directory on a thread of the global
// thread pool, reporting progress per 4096-byte chunk and one final outcome.
// The pool deletes the worker when run() returns.
//
// run() first checks the archive's whole central directory, so a damaged
// payload writes nothing; then it inflates and writes the entries. Each
// entry is checked against its CRC and size (one that fits in memory before
// its file is touched), and the first failing entry in archive order ends
// the run: every entry before it is written, nothing after it is left.
//
// On the pool, on a machine with more than one core, two writers share the
// files (the second on a thread of its own) while the run keeps to archive
// order in everything it shows: directories, progress and outcome. Run
// directly, one writer does everything in the calling thread.
//
// When run() executes on another thread than the one this object lives in
// (the pool's, as start() arranges), sigPercent is emitted in this object's
// own thread through a KdProgressRelay: receivers there get direct calls,
// many per wake-up, with the same values in the same order, all before
// sigFinished. Run in its own thread, it emits as it goes.
class KdExtractItem : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit KdExtractItem(QObject *parent = nullptr);
    ~KdExtractItem() override;

    void setZipFile(const QString &zipFile);
    // Keeps the directory with a trailing separator.
    void setOutPath(const QString &outPath);
    // Non-empty arguments replace the stored paths; then the worker goes to
    // the global thread pool.
    void start(const QString &zipFile, const QString &outPath);

    // Sum of the uncompressed sizes of all entries; cached for run().
    qulonglong computeTotalUnzipSize(const QString &zipFile);

    void run() override;

#ifdef KD_TEST_SEAMS
    // Runs on the pool with this many writers from now on, whatever the
    // machine has (0: as many as it has cores for, at most two).
    static void setWriterCountForTesting(int writers);
#endif

signals:
    // The outcome; the message is KdFailure::message of the failure's cause
    // (empty on success).
    void sigFinished(bool success, const QString &errorMsg = QString());
    void sigPercent(qulonglong unzipSize, qulonglong totalUnzipSize);
    // The failure's class, emitted just before sigFinished(false, ...).
    void sigFailed(KdFailure::Reason reason);

private:
    struct Writer;

    void finish(KdFailure::Cause cause);
    bool extractEntries(const KdZipArchive &archive, KdFailure::Cause *cause);
    static KdFailure::Cause checkFailure(const KdZipFinding &finding);
    void writeFiles(Writer &writer);
    bool noLinkOnTheWay(const QString &name, QSet<QString> &directoriesSeen, KdFailure::Cause *cause) const;
    bool makeDirectoryEntry(const KdZipEntry &entry, QSet<QString> &directoriesSeen, KdFailure::Cause *cause) const;
    bool writeFileEntry(Writer &writer, int index, KdFailure::Cause *cause);
    // One sigPercent per 4096 bytes of the file being written (its last
    // chunk may be shorter).
    void reportChunks(qint64 bytes, qulonglong &unzipSize);

    QString m_zipFile;
    QString m_outPath;
    qulonglong m_totalUnzipSize = 0;
    KdProgressRelay *m_relay = nullptr; // while a pool run reports through one
};
