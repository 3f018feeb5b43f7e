#include "kdextractzip_p.h"

#include "kderror.h"

#include "kdextractitem.h"
#include "kdextractzip.h"
#include "kdinstallpath.h"
#include "kdlinkregedit.h"
#include "kdpath.h"
#include "kdremovedir.h"
#include "kdrunlock.h"
#include "kdsetupconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

QString lockFileName()
{
    return QStringLiteral(".kdsetup.lock");
}

} // namespace

KdExtractZipPrivate::KdExtractZipPrivate(const QString &zipFile, const QString &configPath)
    : m_zipFile(zipFile)
    , m_extractItem(new KdExtractItem)
    , m_setupConfig(new KdSetupConfig(configPath))
{
    m_extractItem->setZipFile(m_zipFile);
    m_lockRetry.setInterval(100);
    connect(&m_lockRetry, &QTimer::timeout, this, &KdExtractZipPrivate::tryRunLock);
}

KdExtractZipPrivate::~KdExtractZipPrivate()
{
    // A worker that never reached the thread pool is still ours to delete.
    if (ownsWorker())
        delete m_extractItem;
    releaseRunLock();
    delete m_setupConfig;
}

bool KdExtractZipPrivate::ownsWorker() const
{
    return m_extractState == ExtractState::Idle || m_extractState == ExtractState::Locking
        || m_extractState == ExtractState::Scheduled || m_extractState == ExtractState::Abandoned;
}

bool KdExtractZipPrivate::execExtract()
{
    if (m_extractState != ExtractState::Idle || !m_extractItem) {
        qDebug() << Q_FUNC_INFO << "extraction already requested, nothing started";
        return false;
    }
    if (!refuseUnusableConfiguration())
        return true;
    m_extractState = ExtractState::Locking;
    if (!configAllowsRemoval()) {
        failBeforeExtraction(KdFailure::Reason::UnusableConfiguration,
                             QStringLiteral("install configuration unusable"));
        return true;
    }
    // Unpacking into an empty or relative directory would write wherever the
    // installer happens to run.
    if (m_realPath.isEmpty() || QDir::isRelativePath(m_realPath)) {
        qDebug() << Q_FUNC_INFO << "real path is not absolute, nothing unpacked " << m_realPath;
        failBeforeExtraction(KdFailure::Reason::None, QStringLiteral("zip file or outpath is empty"));
        return true;
    }
    QString error;
    if (!prepareProductFolder(&error)) {
        failBeforeExtraction(KdFailure::Reason::CannotWrite, error);
        return true;
    }
    m_runLock.reset(new KdRunLock(m_productPath + sep() + lockFileName()));
    m_lockWaited.start();
    if (m_runLock->tryLock(&error)) {
        startAfterLock(Q_FUNC_INFO);
    } else if (m_runLock->isBusy()) {
        qDebug() << Q_FUNC_INFO << "another installation of this product is running, waiting for "
                 << m_runLock->path();
        m_lockRetry.start();
    } else {
        qDebug() << Q_FUNC_INFO << "lock file fail " << m_runLock->path() << error;
        failBeforeExtraction(KdFailure::Reason::CannotWrite, QStringLiteral("lock file fail"));
    }
    return true;
}

// The version folder's parent must be a real folder: a link anywhere below
// the chosen base would make the run unpack into, and later remove from,
// a folder the paths do not name.
bool KdExtractZipPrivate::prepareProductFolder(QString *error)
{
    const QString version = KdPath::withoutTrailingSeparators(m_realPath, sep());
    m_productPath = KdPath::cutLastComponent(version, sep());
    QString base = KdInstallPath::baseOf(version, m_defaultSuffix, sep());
    QString below = m_defaultSuffix;
    if (base.isEmpty()) {
        base = m_productPath;
        below = KdPath::fileName(version, sep());
    }
    const QString link = KdPath::firstLinkBelow(base, below, sep());
    if (!link.isEmpty()) {
        qDebug() << "install path " << m_realPath << " goes through the link " << link << ", nothing is written";
        return KdError::fail(error, QStringLiteral("install path is a link"));
    }
    // Remember what mkpath is about to create, outermost last.
    for (QString folder = m_productPath; !folder.isEmpty() && !QFileInfo::exists(folder);) {
        m_createdFolders.append(folder);
        const QString parent = KdPath::cutLastComponent(folder, sep());
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!QDir().mkpath(m_productPath) || !QFileInfo(m_productPath).isDir()) {
        qDebug() << "create install dir fail " << m_productPath;
        return KdError::fail(error, QStringLiteral("create install dir fail"));
    }
    return true;
}

void KdExtractZipPrivate::tryRunLock()
{
    QString error;
    if (m_runLock->tryLock(&error)) {
        m_lockRetry.stop();
        startAfterLock(Q_FUNC_INFO);
        return;
    }
    if (m_runLock->isBusy() && m_lockWaited.elapsed() < kLockWaitMs)
        return;
    m_lockRetry.stop();
    if (m_runLock->isBusy()) {
        qDebug() << Q_FUNC_INFO << "another installation of this product is still running, nothing changed "
                 << m_runLock->path();
        failBeforeExtraction(KdFailure::Reason::AnotherInstallRunning,
                             QStringLiteral("another installation is running"));
    } else {
        qDebug() << Q_FUNC_INFO << "lock file fail " << m_runLock->path() << error;
        failBeforeExtraction(KdFailure::Reason::CannotWrite, QStringLiteral("lock file fail"));
    }
}

void KdExtractZipPrivate::startAfterLock(const char *signature)
{
    qDebug() << "install lock held " << m_runLock->path();
    removeStaleWorkFolders();
    killProcess();
    m_extractState = ExtractState::Scheduled;
    QTimer::singleShot(1000, this, SLOT(slot_beginExtract()));
    qDebug() << signature << " start  slot_beginExtract after 1 000 ms";
}

// With the lock held no other run of this product is under way: a staging
// folder left here belongs to a run that died. A copy moved aside by such a
// run goes back into place when nothing replaced it, else it is removed.
void KdExtractZipPrivate::removeStaleWorkFolders()
{
    const QFileInfoList entries = QDir(m_productPath).entryInfoList(
                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const KdInstallPath::WorkFolder work = KdInstallPath::parseWorkFolder(entry.fileName());
        if (!work.valid)
            continue;
        // This run has made nothing yet: a folder with its own pid is left
        // by a dead run whose pid has come round again.
        if (work.pid != QCoreApplication::applicationPid() && KdRunLock::processExists(work.pid)) {
            qDebug() << "keep work dir of a running process " << entry.absoluteFilePath();
            continue;
        }
        const QString original = m_productPath + sep() + work.version;
        if (!work.staging && !holdsMainProgram(entry.absoluteFilePath())) {
            qDebug() << "keep work dir without  " << m_setupConfig->appName() << entry.absoluteFilePath();
            continue;
        }
        if (!work.staging && !QFileInfo::exists(original) && !QFileInfo(original).isSymLink()) {
            const bool restored = QDir().rename(entry.absoluteFilePath(), original);
            qDebug() << "restore replaced install dir " << entry.absoluteFilePath() << " to " << original << restored;
            continue;
        }
        const bool removed = KdRemoveDir::removeDir(entry.absoluteFilePath());
        qDebug() << "remove stale install dir " << entry.absoluteFilePath() << removed;
    }
}

bool KdExtractZipPrivate::configAllowsRemoval() const
{
    const KdSetupConfig &config = *m_setupConfig;
    if (config.installDir().isEmpty() || !KdSetupConfig::isPlainName(config.DisplayVersion())) {
        qDebug() << "install dir " << config.installDir() << " or display version "
                 << config.DisplayVersion() << " unusable, nothing is removed";
        return false;
    }
    return true;
}

// A configuration that breaks the rules could send files, shortcuts or a
// later uninstaller anywhere: nothing is stopped or written, and the outcome
// reaches the page flow queued, like the worker's, after the progress page.
bool KdExtractZipPrivate::refuseUnusableConfiguration()
{
    QString problem;
    if (m_setupConfig->checkUsable(&problem))
        return true;
    qDebug() << Q_FUNC_INFO << "configuration unusable, nothing installed: " << problem;
    m_failureReason = KdFailure::Reason::UnusableConfiguration;
    delete m_extractItem;
    m_extractItem = nullptr;
    m_extractState = ExtractState::Finished;
    QMetaObject::invokeMethod(m_controller, "sigSetupFinished", Qt::QueuedConnection, Q_ARG(bool, false),
                              Q_ARG(QString, QStringLiteral("configuration unusable")));
    return false;
}

bool KdExtractZipPrivate::holdsMainProgram(const QString &folder) const
{
    const QString appName = m_setupConfig->appName();
    const QStringList parts = KdPath::toSeparators(appName, sep()).split(sep(), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || appName.startsWith(QLatin1Char('/'))
            || appName.startsWith(sep()))
        return false;
    const QFileInfo program(folder + sep() + parts.join(sep()));
    return program.isFile() && !program.isSymLink();
}

void KdExtractZipPrivate::failBeforeExtraction(KdFailure::Reason reason, const QString &message)
{
    m_extractState = ExtractState::Abandoned;
    if (reason != KdFailure::Reason::None)
        m_failureReason = reason;
    QMetaObject::invokeMethod(m_controller, "slotFinished", Qt::QueuedConnection, Q_ARG(bool, false),
                              Q_ARG(QString, message));
}

void KdExtractZipPrivate::releaseRunLock()
{
    m_lockRetry.stop();
    if (m_runLock && m_runLock->isLocked()) {
        qDebug() << "install lock released " << m_runLock->path();
        m_runLock->unlock();
    }
}

void KdExtractZipPrivate::slot_beginExtract()
{
    qDebug() << Q_FUNC_INFO << m_defineInstallPath;
    if (m_extractState != ExtractState::Scheduled || !m_extractItem) {
        qDebug() << Q_FUNC_INFO << "no extraction scheduled, nothing started";
        return;
    }
    if (!createStagingFolder()) {
        failBeforeExtraction(KdFailure::Reason::CannotWrite, QStringLiteral("create staging dir fail"));
        return;
    }
    connectWorker();
    qDebug() << Q_FUNC_INFO << "unpack into " << m_stagingPath;
    m_extractItem->setOutPath(KdPath::withTrailingSeparator(m_stagingPath, sep()));
    m_extractState = ExtractState::Running;
    m_extractItem->start(QString(), QString());
}

// mkdir, not mkpath: the folder must be new, never one (or a link) that was
// there before.
bool KdExtractZipPrivate::createStagingFolder()
{
    const QString version = KdPath::fileName(KdPath::withoutTrailingSeparators(m_realPath, sep()), sep());
    const QString staging = m_productPath + sep()
            + KdInstallPath::stagingName(version, QCoreApplication::applicationPid());
    if (!QDir(m_productPath).mkdir(KdPath::fileName(staging, sep())) || KdPath::isLink(staging)) {
        qDebug() << "create staging dir fail " << staging;
        return false;
    }
    m_stagingPath = staging;
    return true;
}

void KdExtractZipPrivate::connectWorker()
{
    connect(m_extractItem, &KdExtractItem::sigPercent, m_controller, &KdExtractZip::slotProgress);
    connect(m_extractItem, &KdExtractItem::sigFinished, m_controller, &KdExtractZip::slotFinished);
    connect(m_extractItem, &QObject::destroyed, m_controller, [this]() {
        qDebug() << "KdExtractItem::destroyed ";
        m_extractItem = nullptr;
        m_extractState = ExtractState::Finished;
    });
}
