#pragma once

#include "kdfailure.h"

#include <QObject>
#include <QString>

class KdExtractItem;
class KdExtractZip;
class KdSetupConfig;

// State of the installation controller; also turns a request to install into
// one run of the extraction worker.
class KdExtractZipPrivate : public QObject
{
    Q_OBJECT

public:
    KdExtractZipPrivate(const QString &zipFile, const QString &configPath);
    ~KdExtractZipPrivate() override;

    bool execExtract();
    // Kills every running process whose executable file name is appName's.
    void killProcess();

    // The worker is started at most once: Idle until begineExtract, then
    // Scheduled for the 1000 ms delay, then Running (owned by the thread
    // pool, never touched again), Finished once it has been destroyed.
    enum class ExtractState { Idle, Scheduled, Running, Finished };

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
    // Whether m_realPath was there before the worker started: a failed run
    // removes only a folder it created. True until a run starts.
    bool m_realPathExisted = true;
    // Set by whoever decides a run failed; read by the result page.
    KdFailure::Reason m_failureReason = KdFailure::Reason::None;

public slots:
    void slot_beginExtract();

private:
    // False (and the failure delivered) when the configuration is unusable.
    bool refuseUnusableConfiguration();
    void connectWorker();
};
