#pragma once

#include "kdfailure.h"
#include "kdinstallpath.h"
#include "kdproductfolder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class KdExtractItem;
class KdExtractZip;
class KdRunLock;
class KdSetupConfig;

// State of the installation controller, and the steps of one run.
//
// A run is one transaction on the product folder (the version folder's
// parent): it holds the product's run lock from the start to the outcome,
// unpacks into a fresh staging folder beside the version folder and moves it
// into place only once every entry has been written and checked. Its folders
// (m_folders) are derived once, whenever the version folder is set, and every
// step takes them from there.
class KdExtractZipPrivate : public QObject
{
    Q_OBJECT

public:
    KdExtractZipPrivate(const QString &zipFile, const QString &configPath);
    ~KdExtractZipPrivate() override;

    // The worker is started at most once: Idle until begineExtract, Locking
    // while another run of the product holds the lock, Scheduled for the
    // 1000 ms delay, then Running (owned by the thread pool, never touched
    // again), Finished once it has been destroyed. Abandoned: the run failed
    // before the worker was started (the worker is still ours).
    enum class ExtractState { Idle, Locking, Scheduled, Running, Finished, Abandoned };

    // How long a second installer of the same product waits for the first.
    static constexpr int kLockWaitMs = 5000;

    // The chosen directory and the version folder; derives m_folders.
    void setPaths(const QString &installPath, const QString &realPath);
    void setRealPath(const QString &realPath) { setPaths(m_installPath, realPath); }

    // Runs `work` on a thread of its own and waits for it in a local event
    // loop: the window keeps painting and answering while a slow step runs,
    // and the caller still sees the step done when this returns. Off the
    // application's main thread, or without an application, it runs here.
    static void runOffGuiThread(const std::function<void()> &work);

    // The start of a run (begineExtract).
    bool execExtract();
    // Kills every running process whose executable file name is appName's.
    void killProcess();

    // The end of a run (slotFinished); the log calls its clean-up "KdClear".
    // Moves the staging folder into place; false (and *cause set) when it
    // could not.
    bool commitInstallation(KdFailure::Cause *cause);
    // Remembers the folder the uninstall entry names before this run
    // registers itself (update mode may remove it).
    void readRecordedInstallPath();
    QString earlierInstallBase() const;
    // Registers the new installation; false when the uninstall entry could
    // not be saved.
    bool registerInstallation(const char *signature);
    // Registration failed: the earlier copy of the same version takes its
    // name back first, then the new version goes; a kill in between never
    // leaves the version without a complete copy.
    void undoCommit();
    // After a success: the replaced copy, then the earlier versions (wizard)
    // or the folder named on the command line (update mode).
    void removeReplaced();
    void removeOlderVersions();
    void removePreviousInstallation(const char *signature);
    // After a failure: the staging folder, then the folders this run created
    // and left empty (after the lock is released).
    void removeFailedInstallation();
    void removeCreatedFolders();
    // Releases the run lock and removes the lock file.
    void releaseRunLock();

    KdExtractZip *m_controller = nullptr;
    QString m_proText;
    int m_percent = 0;
    QString m_zipFile;
    qulonglong m_driverSpace = 0;
    bool m_defineInstallPath = false;
    QString m_installPath;
    QString m_defaultSuffix;
    QString m_realPath;
    QString m_runId;  // names this run's work folders
    KdInstallFolders m_folders;
    KdExtractItem *m_extractItem = nullptr;
    std::unique_ptr<KdSetupConfig> m_setupConfig;
    ExtractState m_extractState = ExtractState::Idle;
    // Set by whoever decides a run failed; read by the result page.
    KdFailure::Reason m_failureReason = KdFailure::Reason::None;
    bool m_startsAfterUpdate = true;

    // What this run made of its folders: the staging folder exists (until it
    // is moved into place), the replaced one holds the earlier copy of the
    // version, and the folders created above the version folder (removed
    // again, innermost first, when a failed run leaves them empty).
    bool m_stagingCreated = false;
    bool m_replacedInUse = false;
    // The name the earlier copy of the version has while it waits.
    QString m_replacedAt;
    // The product folder, held open from the start of the run: every
    // create, rename and removal below it goes through this handle.
    KdProductFolder m_product;
    // Where files the user added to an earlier version are now, kept.
    QStringList m_kept;
    QStringList m_removedAtRestart;
    QStringList m_notRemoved;
    QStringList m_createdFolders;
    std::unique_ptr<KdRunLock> m_runLock;

    // The folder the uninstall entry named before this run registered itself.
    QString m_recordedInstallPath;
    // Whether the last registration saved the uninstall entry.
    bool m_registrationSaved = false;
    bool m_desktopSwitchedOff = false;

public slots:
    void slot_beginExtract();

private:
    // A run that cannot begin ends through the controller's slotFinished,
    // queued so that the page flow has shown the progress page first.
    void failBeforeExtraction(KdFailure::Cause cause);
    bool ownsWorker() const;
    // Without installDir, or with a version that is no single folder name,
    // the product and version folders fall onto the chosen directory (or
    // elsewhere): such a run neither begins nor removes anything.
    bool configAllowsRemoval() const;
    // A folder holding the configured main program as a regular file: an
    // installation of this product.
    bool holdsMainProgram(const QString &folder) const;
    // Why the folder named on the command line must stay; empty when it is
    // an earlier installation of this product that may go.
    QString reasonToKeep(const QString &resolvedOld) const;

    // False (and the failure delivered) when the configuration is unusable.
    bool refuseUnusableConfiguration();
    bool prepareProductFolder(KdFailure::Cause *cause);
    void tryRunLock();
    void startAfterLock(const char *signature);
    void removeStaleWorkFolders();
    bool createStagingFolder();
    bool moveEarlierCopyAside(KdFailure::Cause *cause);
    // Retires the folder `name` in `parent` (the product folder, or the
    // parent of the folder named on the command line).
    void retireVersion(KdProductFolder &parent, const QString &name);
    // Takes what the folder could not remove into this run's lists.
    void collectLeftovers(KdProductFolder &folder);
    bool holdProductFolder();
    void connectWorker();

    QTimer m_lockRetry;
    QElapsedTimer m_lockWaited;
};
