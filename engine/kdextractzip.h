#pragma once

#include "kdfailure.h"
#include "kdsetupconfig.h"

#include <QObject>
#include <QStringList>
#include <QString>

#include <memory>

class KdExtractZipPrivate;

// The installation controller: the one object the user interface drives an
// installation through. It derives the versioned install directory, reports
// the space needed and free, runs the extraction and starts the installed
// application.
class KdExtractZip : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString proText READ proText WRITE setProText NOTIFY proTextChanged)
    Q_PROPERTY(int percent READ percent WRITE setPercent NOTIFY percentChanged)
    Q_PROPERTY(QString installPath READ installPath WRITE setInstallPath NOTIFY installPathChanged)
    Q_PROPERTY(qulonglong unzipFileSize READ unzipFileSize WRITE setUnzipFileSize NOTIFY unzipFileSizeChanged)
    Q_PROPERTY(qulonglong driverSpace READ driverSpace WRITE setDriverSpace NOTIFY driverSpaceChanged)
    Q_PROPERTY(bool defineInstallPath READ defineInstallPath WRITE setDefineInstallPath NOTIFY defineInstallPathChanged)
    Q_PROPERTY(KdSetupConfig *setupConfig READ setupConfig CONSTANT)

public:
    // Installs the payload and configuration of the resource bundle.
    explicit KdExtractZip(QObject *parent = nullptr);
    // Installs zipFile as configured by the XML file configPath instead of
    // the resource bundle's (tests and tools that have no bundle).
    KdExtractZip(const QString &zipFile, const QString &configPath, QObject *parent = nullptr);
    ~KdExtractZip() override;

    QString proText() const;
    void setProText(const QString &text);

    int percent() const;
    void setPercent(int percent);

    QString installPath() const;
    void setInstallPath(const QString &path);

    // Rescans the archive while the worker has not been handed to the thread
    // pool; 0 from then on.
    qulonglong unzipFileSize() const;
    void setUnzipFileSize(qulonglong size);

    qulonglong driverSpace() const;
    void setDriverSpace(qulonglong space);
    void configDriverSpace(const QString &path);

    bool defineInstallPath() const;
    void setDefineInstallPath(bool define);

    KdSetupConfig *setupConfig() const;

    // Where an earlier installation of the product lies: the base folder
    // below which its uninstall entry's recorded folder (InstallLocation,
    // else InstallString) sits, when that folder exists; empty otherwise.
    // The wizard proposes it instead of the Program Files folder.
    QString earlierInstallBase() const;

    // Registers the new installation (shortcuts, uninstall entry, protocol).
    // When the uninstall entry cannot be saved nothing of the earlier
    // registration is touched and registrationSaved() reads false.
    void setLinkAndRegedit();
    bool registrationSaved() const;

    // The class of the last failure, set before sigSetupFinished(false, ...);
    // None after a success or before any outcome.
    KdFailure::Reason failureReason() const;
    // Where files the user added to an earlier version are after the run:
    // the run removed only what was installed and kept these.
    QStringList keptPlaces() const;
    // Installed files of an earlier version that a program kept in use: those
    // the system removes at its next restart, and those that stay (absolute
    // paths, in the system's separators). Both empty when all went.
    QStringList removedAtRestart() const;
    QStringList notRemoved() const;
    // The desktop was switched off when the installation registered itself,
    // so it made no desktop shortcut.
    bool desktopSwitchedOff() const;
    // The class of the failure the next slotFinished(false, ...) reports
    // (the worker's sigFailed, emitted just before its sigFinished); a
    // failure that arrives unclassed counts as Other.
    void setFailureReason(KdFailure::Reason reason);

signals:
    void proTextChanged();
    void percentChanged();
    void installPathChanged();
    void unzipFileSizeChanged();
    void driverSpaceChanged();
    void defineInstallPathChanged();
    // The unpacking succeeded and the installation is being completed
    // (committed, registered, earlier versions removed): no progress to show.
    void sigFinishing();
    void sigSetupFinished(bool success, QString errorstring);

public slots:
    void slotProgress(qulonglong completed, qulonglong total);
    void slotFinished(bool success, const QString &errorstring);

public:
    // Stops running copies and starts the extraction one second later. Only
    // the first call starts anything; later calls log why and return false.
    Q_INVOKABLE bool begineExtract();
    // Starts the installed application through its launcher, as the desktop
    // user when the installer has full rights, and ends the event loop.
    Q_INVOKABLE void invokeApp();
    // Whether a successful update (defineInstallPath) starts the new version
    // at once; true unless a silent run turns it off.
    void setStartsAfterUpdate(bool starts);

private:
    void completeInstallation(bool *ok, QString *error);

    std::unique_ptr<KdExtractZipPrivate> m_private;
};
