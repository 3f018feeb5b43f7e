#include "kdextractzip.h"

#include "kdextractitem.h"
#include "kdextractzip_p.h"
#include "kdinstallpath.h"
#include "kdlaunch.h"
#include "kdlicence.h"
#include "kdpath.h"
#include "kdsetupconfig.h"
#include "kdsystem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

KdExtractZip::KdExtractZip(QObject *parent)
    : KdExtractZip(QStringLiteral(":/package.zip"), KdSetupConfig::defaultConfigPath(), parent)
{
}

KdExtractZip::KdExtractZip(const QString &zipFile, const QString &configPath, QObject *parent)
    : QObject(parent)
    , m_private(new KdExtractZipPrivate(zipFile, configPath))
{
    m_private->m_controller = this;
    setProText(KdLicence::readText(KdLicence::bundledPath()));
    qDebug() << Q_FUNC_INFO << " default Suffix " << m_private->m_defaultSuffix;
}

KdExtractZip::~KdExtractZip()
{
    qDebug() << Q_FUNC_INFO;
    if (m_private->m_defineInstallPath) {
        const QChar sep = KdPath::nativeSeparator();
        const QString p = KdPath::withTrailingSeparator(
                    KdPath::toSeparators(QCoreApplication::applicationDirPath(), sep), sep)
                + QStringLiteral("update.xml");
        qDebug() << "ready to remove " << p;
        if (QFile::exists(p)) {
            const bool removed = QFile::remove(p);
            qDebug() << " remove " << p << (removed ? " success" : " fail");
        } else {
            qDebug() << p << "  not exists";
        }
    }
}

QString KdExtractZip::proText() const
{
    return m_private->m_proText;
}

void KdExtractZip::setProText(const QString &text)
{
    if (text == m_private->m_proText)
        return;
    m_private->m_proText = text;
    emit proTextChanged();
}

int KdExtractZip::percent() const
{
    return m_private->m_percent;
}

void KdExtractZip::setPercent(int percent)
{
    if (percent == m_private->m_percent)
        return;
    m_private->m_percent = percent;
    emit percentChanged();
}

QString KdExtractZip::installPath() const
{
    return m_private->m_installPath;
}

void KdExtractZip::setInstallPath(const QString &path)
{
    qDebug() << Q_FUNC_INFO << path;
    if (path == m_private->m_installPath)
        return;

    const KdInstallPath::Derivation derived = KdInstallPath::derive(
                path, m_private->m_defineInstallPath, m_private->m_setupConfig->installDir(),
                m_private->m_setupConfig->DisplayVersion(), KdPath::nativeSeparator());
    if (m_private->m_defineInstallPath) {
        if (derived.endsWithSuffix)
            qDebug() << "tmpPath " << derived.tmpPath << "  endswith " << derived.suffix;
        else
            qDebug() << "tmpPath " << derived.tmpPath << " not   endswith " << derived.suffix;
    }
    m_private->setPaths(derived.installPath, derived.realPath);
    qDebug() << Q_FUNC_INFO << "real path is " << m_private->m_realPath;

    configDriverSpace(path);
    emit installPathChanged();
}

qulonglong KdExtractZip::unzipFileSize() const
{
    // Once the worker belongs to the thread pool a rescan would reset the
    // total the run reports against, or touch a deleted worker.
    if (m_private->m_extractState != KdExtractZipPrivate::ExtractState::Idle
            || !m_private->m_extractItem)
        return 0;
    return m_private->m_extractItem->computeTotalUnzipSize(QString());
}

void KdExtractZip::setUnzipFileSize(qulonglong size)
{
    Q_UNUSED(size)
}

qulonglong KdExtractZip::driverSpace() const
{
    return m_private->m_driverSpace;
}

void KdExtractZip::setDriverSpace(qulonglong space)
{
    if (space == m_private->m_driverSpace)
        return;
    m_private->m_driverSpace = space;
    emit driverSpaceChanged();
}

void KdExtractZip::configDriverSpace(const QString &path)
{
    qDebug() << "configDriverSpace outpath: " << path << " configDriverSpace: " << path.left(2);
    // A failed query reads as 0 free bytes.
    const qulonglong space = KdSystem::freeSpace(path);
    qDebug() << Q_FUNC_INFO << space;
    setDriverSpace(space);
}

QString KdExtractZip::earlierInstallBase() const
{
    return m_private->earlierInstallBase();
}

bool KdExtractZip::defineInstallPath() const
{
    return m_private->m_defineInstallPath;
}

void KdExtractZip::setDefineInstallPath(bool define)
{
    if (define == m_private->m_defineInstallPath)
        return;
    m_private->m_defineInstallPath = define;
    // What the removal after a success works on depends on the mode.
    m_private->setPaths(m_private->m_installPath, m_private->m_realPath);
    emit defineInstallPathChanged();
}

KdSetupConfig *KdExtractZip::setupConfig() const
{
    return m_private->m_setupConfig.get();
}

void KdExtractZip::setLinkAndRegedit()
{
    m_private->registerInstallation(Q_FUNC_INFO);
}

bool KdExtractZip::registrationSaved() const
{
    return m_private->m_registrationSaved;
}

KdFailure::Reason KdExtractZip::failureReason() const
{
    return m_private->m_failureReason;
}

void KdExtractZip::setFailureReason(KdFailure::Reason reason)
{
    m_private->m_failureReason = reason;
}

void KdExtractZip::slotProgress(qulonglong completed, qulonglong total)
{
    // Without a total there is no percentage to tell; keep the last one.
    if (total == 0)
        return;
    const qulonglong percent = qMin<qulonglong>(completed * 100 / total, 100);
    setPercent(static_cast<int>(percent));
}

// Registration comes before any removal, and the signal after all of them:
// the result page appears once the disk has reached its final state.
namespace {
// The removal logs under the name of the slot that ends a run, whichever
// thread does the work.
const char kFinishedSignature[] = "void KdExtractZip::slotFinished(bool, const QString&)";
} // namespace

void KdExtractZip::slotFinished(bool success, const QString &errorstring)
{
    qDebug() << Q_FUNC_INFO << success << errorstring;
    KdExtractZipPrivate &d = *m_private;
    bool ok = success;
    QString error = errorstring;
    if (ok)
        emit sigFinishing();
    // Flushing, renaming, registering and removing earlier versions may take
    // seconds: they run on a thread of their own while the window answers.
    KdExtractZipPrivate::runOffGuiThread([this, &ok, &error] { completeInstallation(&ok, &error); });
    if (ok && d.m_defineInstallPath && d.m_startsAfterUpdate)
        invokeApp();
    qDebug() << "emit sigSetupFinished";
    emit sigSetupFinished(ok, error);
}

// Everything after the unpacking: the commit, the registration, the removal
// of what the new version replaces, or the undoing of the run.
void KdExtractZip::completeInstallation(bool *ok, QString *error)
{
    KdExtractZipPrivate &d = *m_private;
    KdFailure::Cause cause = KdFailure::Cause::None;
    if (*ok && !d.commitInstallation(&cause)) {
        *ok = false;
        *error = KdFailure::message(cause);
        qDebug() << "commit fail " << *error;
        d.m_failureReason = KdFailure::reasonOf(cause);
    }
    if (*ok) {
        d.readRecordedInstallPath();
        setLinkAndRegedit();
        if (!registrationSaved()) {
            *ok = false;
            cause = KdFailure::Cause::CannotRegister;
            *error = KdFailure::message(cause);
            d.m_failureReason = KdFailure::reasonOf(cause);
            d.undoCommit();
        }
    }
    if (*ok) {
        d.removeReplaced();
        if (d.m_defineInstallPath)
            d.removePreviousInstallation(kFinishedSignature);
        else
            d.removeOlderVersions();
    } else {
        // A failure nobody classed (the worker and every step above class
        // theirs) is "other".
        if (d.m_failureReason == KdFailure::Reason::None)
            d.m_failureReason = KdFailure::Reason::Other;
        d.removeFailedInstallation();
    }
    d.releaseRunLock();
    if (!*ok)
        d.removeCreatedFolders();
}

QStringList KdExtractZip::keptPlaces() const
{
    return m_private->m_kept;
}

QStringList KdExtractZip::removedAtRestart() const
{
    return m_private->m_removedAtRestart;
}

QStringList KdExtractZip::notRemoved() const
{
    return m_private->m_notRemoved;
}

bool KdExtractZip::desktopSwitchedOff() const
{
    return m_private->m_desktopSwitchedOff;
}

bool KdExtractZip::begineExtract()
{
    return m_private->execExtract();
}

void KdExtractZip::invokeApp()
{
    const QChar sep = KdPath::nativeSeparator();
    const QString dir = KdPath::withTrailingSeparator(m_private->m_realPath, sep);
    const QString launcher = KdPath::toSeparators(m_private->m_setupConfig->appLauncher(), sep);
    const QString workingDir = dir + KdPath::keepUpToLastSeparator(launcher, sep);

    QDir::setCurrent(workingDir);
    // An installer with full rights must not hand them to the application.
    KdLaunch::Start start;
    QString error;
    const bool started = KdLaunch::startAsDesktopUser(dir + launcher, QStringList(), workingDir, &start, &error);
    qDebug() << "invoke " << dir + launcher << started;
    qDebug() << "invoke route" << KdLaunch::routeName(start.route);
    if (!start.fallbackReason.isEmpty())
        qDebug() << "started with the installer's rights:" << start.fallbackReason;
    if (!started)
        qDebug() << "invoke failed:" << error;
    qDebug() << QCoreApplication::applicationName() << " quit";
    QCoreApplication::quit();
}

void KdExtractZip::setStartsAfterUpdate(bool starts)
{
    m_private->m_startsAfterUpdate = starts;
}
