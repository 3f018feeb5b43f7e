#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>

class KdInflatePipeline;
class KdProgressRelay;
class KdZipArchive;
struct KdZipEntry;
struct KdZipFinding;

// Unpacks one ZIP archive into an output directory on a thread of the global
// thread pool, reporting progress per 4096-byte chunk and one final outcome.
// The pool deletes the worker when run() returns.
//
// run() writes the entries strictly in archive order on its own thread while
// helper threads inflate the entries ahead of it (KdInflatePipeline), so a
// failing entry still stops the run before anything after it is written.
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

signals:
    void sigFinished(bool success, const QString &errorMsg = QString());
    void sigPercent(qulonglong unzipSize, qulonglong totalUnzipSize);

private:
    QString extractEntries(const KdZipArchive &archive);
    static QString checkFailure(const KdZipFinding &finding);
    QString extractEntry(const KdZipEntry &entry, KdInflatePipeline &pipeline, int &fileIndex,
                         qulonglong &unzipSize);
    void makeDirectory(const QString &path);
    QString writeFile(const QString &target, quint32 externalAttr, KdInflatePipeline &pipeline,
                      int fileIndex, qulonglong &unzipSize);
    // One sigPercent per 4096 bytes of the file being written (its last
    // chunk may be shorter).
    void reportChunks(int bytes, qulonglong &unzipSize);

    QString m_zipFile;
    QString m_outPath;
    qulonglong m_totalUnzipSize = 0;
    KdProgressRelay *m_relay = nullptr; // while a pool run reports through one
};
