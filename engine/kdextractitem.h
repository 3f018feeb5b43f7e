#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>

class QuaZip;

// Unpacks one ZIP archive into an output directory on a thread of the global
// thread pool, reporting progress per 4096-byte chunk and one final outcome.
// The pool deletes the worker when run() returns.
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
    QString extractEntries(QuaZip &zip);
    QString extractCurrentEntry(QuaZip &zip, qulonglong &unzipSize);
    void makeDirectory(const QString &path);
    QString writeFile(QuaZip &zip, const QString &target, quint32 externalAttr,
                      qulonglong expectedSize, qulonglong &unzipSize);

    QString m_zipFile;
    QString m_outPath;
    qulonglong m_totalUnzipSize = 0;
};
