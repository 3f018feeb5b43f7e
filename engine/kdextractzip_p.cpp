#include "kdextractzip_p.h"

#include "kdextractitem.h"
#include "kdextractzip.h"
#include "kdpath.h"
#include "kdsetupconfig.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

KdExtractZipPrivate::KdExtractZipPrivate(const QString &zipFile, const QString &configPath)
    : m_zipFile(zipFile)
    , m_extractItem(new KdExtractItem)
    , m_setupConfig(new KdSetupConfig(configPath))
{
    m_extractItem->setZipFile(m_zipFile);
}

KdExtractZipPrivate::~KdExtractZipPrivate()
{
    // A worker that never reached the thread pool is still ours to delete.
    if (m_extractState == ExtractState::Idle || m_extractState == ExtractState::Scheduled)
        delete m_extractItem;
    delete m_setupConfig;
}

bool KdExtractZipPrivate::execExtract()
{
    if (m_extractState != ExtractState::Idle || !m_extractItem) {
        qDebug() << Q_FUNC_INFO << "extraction already requested, nothing started";
        return false;
    }
    if (!refuseUnusableConfiguration())
        return true;
    killProcess();
    m_extractState = ExtractState::Scheduled;
    QTimer::singleShot(1000, this, SLOT(slot_beginExtract()));
    qDebug() << Q_FUNC_INFO << " start  slot_beginExtract after 1 000 ms";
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

void KdExtractZipPrivate::slot_beginExtract()
{
    qDebug() << Q_FUNC_INFO << m_defineInstallPath;
    if (m_extractState != ExtractState::Scheduled || !m_extractItem) {
        qDebug() << Q_FUNC_INFO << "no extraction scheduled, nothing started";
        return;
    }
    connectWorker();

    // Unpacking into an empty or relative directory would write wherever the
    // installer happens to run; the worker then ends with its own failure.
    if (m_realPath.isEmpty() || QDir::isRelativePath(m_realPath))
        qDebug() << Q_FUNC_INFO << "real path is not absolute, nothing unpacked " << m_realPath;
    else
        m_extractItem->setOutPath(KdPath::withTrailingSeparator(m_realPath, KdPath::nativeSeparator()));

    m_realPathExisted = QFileInfo::exists(m_realPath);
    m_extractState = ExtractState::Running;
    m_extractItem->start(QString(), QString());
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
