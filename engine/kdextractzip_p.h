#pragma once

#include "kdfailure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class KdExtractItem;
class KdExtractZip;
class KdRunLock;
class KdSetupConfig;

// State of the installation controller; also turns a request to install into
// one run of the extraction worker.
//
// A run is one transaction on the product folder (the version folder's
// parent): it holds the product's run lock from the start to the outcome,
// unpacks into a fresh staging folder beside the version folder and moves it
// into place only once every entry has been written and checked.
class KdExtractZipPrivate : public QObject
{
    Q_OBJECT

public:
    KdExtractZipPrivate(const QString &zipFile, const QString &configPath);
    ~KdExtractZipPrivate() override;

    bool execExtract();
    // Kills every running process whose executable file name is appName's.
    void killProcess();

    // The worker is started at most once: Idle until begineExtract, Locking
    // while another run of the product holds the lock, Scheduled for the
    // 1000 ms delay, then Running (owned by the thread pool, never touched
    // again), Finished once it has been destroyed. Abandoned: the run failed
    // before the worker was started (the worker is still ours).
    enum class ExtractState { Idle, Locking, Scheduled, Running, Finished, Abandoned };

    // How long a second installer of the same product waits for the first.
    static constexpr int kLockWaitMs = 5000;

    KdExtractZip *m_controller = nullptr;
    QString m_proText;
    int m_percent = 0;
    QString m_zipFile;
    qulonglong m_driverSpace = 0;
    bool m_defineInstallPath = false;
    QString m_installPath;
    QString m_defaultSuffix;
    QString m_realPath;
    KdExtractItem *m_extractItem = nullptr;
    KdSetupConfig *m_setupConfig = nullptr;
    ExtractState m_extractState = ExtractState::Idle;
    // Set by whoever decides a run failed; read by the result page.
    KdFailure::Reason m_failureReason = KdFailure::Reason::None;

    // The transaction: the version folder's parent, the folder the worker
    // unpacks into (created fresh by this run), the folder an earlier copy
    // of the same version waits in until the new one is in place, and the
    // folders this run created above the version folder (removed again,
    // innermost first, when a failed run leaves them empty).
    QString m_productPath;
    QString m_stagingPath;
    QString m_asidePath;
    QStringList m_createdFolders;
    std::unique_ptr<KdRunLock> m_runLock;

    // The folder the uninstall entry named before this run registered itself.
    QString m_recordedInstallPath;
    // Whether the last registration saved the uninstall entry.
    bool m_registrationSaved = false;

    // A run that cannot begin ends through the controller's slotFinished,
    // queued so that the page flow has shown the progress page first.
    void failBeforeExtraction(KdFailure::Reason reason, const QString &message);
    // Releases the run lock and removes the lock file.
    void releaseRunLock();
    bool ownsWorker() const;
    // Without installDir, or with a version that is no single folder name,
    // the product and version folders fall onto the chosen directory (or
    // elsewhere): such a run neither begins nor removes anything.
    bool configAllowsRemoval() const;
    // A folder holding the configured main program as a regular file: an
    // installation of this product.
    bool holdsMainProgram(const QString &folder) const;

public slots:
    void slot_beginExtract();

private:
    // False (and the failure delivered) when the configuration is unusable.
    bool refuseUnusableConfiguration();
    bool prepareProductFolder(QString *error);
    void tryRunLock();
    void startAfterLock(const char *signature);
    void removeStaleWorkFolders();
    bool createStagingFolder();
    void connectWorker();

    QTimer m_lockRetry;
    QElapsedTimer m_lockWaited;
};
