#include "kdextractzip_p.h"

#include "kdextractitem.h"
#include "kdextractzip.h"
#include "kdinstallpath.h"
#include "kdlinkregedit.h"
#include "kdmanifest.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdremovedir.h"
#include "kdrunningcopies.h"
#include "kdrunlock.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"
#include "kdsystem.h"
#include "kdtestkill.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

QChar sep()
{
    return KdPath::nativeSeparator();
}

// A folder's entries as KdRemoveDir sees them: files and directories,
// hidden ones included; links, shortcuts and special files left out.
QFileInfoList removableEntries(const QString &path)
{
    QFileInfoList entries;
    const QFileInfoList all = QDir(path).entryInfoList(
                QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                QDir::Unsorted);
    for (const QFileInfo &entry : all) {
        if (!KdShortcut::isShortcutOrLink(entry))
            entries.append(entry);
    }
    return entries;
}

// What the uninstall entry records before this run registers itself: the
// configured key, else the legacy key the registration also replaces.
QString recordedInstallPath(const KdSetupConfig &config)
{
    if (!KdSetupConfig::isPlainName(config.regeditDir()))
        return QString();
    const QString name = QStringLiteral("InstallString");
    const QString recorded = KdRegistry::value(KdLinkRegedit::uninstallKey(config.regeditDir()), name,
                                               QString()).toString();
    if (!recorded.isEmpty())
        return recorded;
    return KdRegistry::value(KdLinkRegedit::uninstallKey(KdLinkRegedit::legacyKeyName()), name,
                             QString()).toString();
}

} // namespace

KdExtractZipPrivate::KdExtractZipPrivate(const QString &zipFile, const QString &configPath)
    : m_zipFile(zipFile)
    , m_extractItem(new KdExtractItem)
    , m_setupConfig(new KdSetupConfig(configPath))
{
    m_extractItem->setZipFile(m_zipFile);
    m_runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_defaultSuffix = KdInstallPath::defaultSuffix(m_setupConfig->installDir(), m_setupConfig->DisplayVersion(),
                                                   sep());
    m_lockRetry.setInterval(100);
    connect(&m_lockRetry, &QTimer::timeout, this, &KdExtractZipPrivate::tryRunLock);
}

KdExtractZipPrivate::~KdExtractZipPrivate()
{
    // A worker that never reached the thread pool is still ours to delete.
    if (ownsWorker())
        delete m_extractItem;
    releaseRunLock();
}

void KdExtractZipPrivate::setPaths(const QString &installPath, const QString &realPath)
{
    m_installPath = installPath;
    m_realPath = realPath;
    m_folders = KdInstallFolders::derive(m_installPath, m_realPath, m_defineInstallPath, m_defaultSuffix,
                                         m_runId, sep());
}

bool KdExtractZipPrivate::ownsWorker() const
{
    return m_extractState == ExtractState::Idle || m_extractState == ExtractState::Locking
        || m_extractState == ExtractState::Scheduled || m_extractState == ExtractState::Abandoned;
}

// ---- The start of a run: configuration, product folder, lock ----

void KdExtractZipPrivate::runOffGuiThread(const std::function<void()> &work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    // Queued: a step that ends before the loop starts still ends it.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // After QCoreApplication::quit() a loop returns at once: then this waits.
    thread->wait();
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
        failBeforeExtraction(KdFailure::Cause::InstallFoldersUnusable);
        return true;
    }
    // Unpacking into an empty or relative directory would write wherever the
    // installer happens to run.
    if (m_realPath.isEmpty() || QDir::isRelativePath(m_realPath)) {
        qDebug() << Q_FUNC_INFO << "real path is not absolute, nothing unpacked " << m_realPath;
        failBeforeExtraction(KdFailure::Cause::NothingToUnpack);
        return true;
    }
    KdFailure::Cause cause = KdFailure::Cause::None;
    if (!prepareProductFolder(&cause)) {
        failBeforeExtraction(cause);
        return true;
    }
    QString error;
    m_runLock.reset(new KdRunLock(m_folders.product + sep() + KdInstallPath::lockFileName()));
    m_lockWaited.start();
    if (m_runLock->tryLock(&error)) {
        startAfterLock(Q_FUNC_INFO);
    } else if (m_runLock->isBusy()) {
        qDebug() << Q_FUNC_INFO << "another installation of this product is running, waiting for "
                 << m_runLock->path();
        m_lockRetry.start();
    } else {
        qDebug() << Q_FUNC_INFO << "lock file fail " << m_runLock->path() << error;
        failBeforeExtraction(KdFailure::Cause::CannotLock);
    }
    return true;
}

// The version folder's parent must be a real folder: a link anywhere below
// the chosen base would make the run unpack into, and later remove from,
// a folder the paths do not name.
bool KdExtractZipPrivate::prepareProductFolder(KdFailure::Cause *cause)
{
    const QString link = KdPath::firstLinkBelow(m_folders.base, m_folders.belowBase, sep());
    if (!link.isEmpty()) {
        qDebug() << "install path " << m_realPath << " goes through the link " << link << ", nothing is written";
        return KdFailure::fail(cause, KdFailure::Cause::InstallPathIsLink);
    }
    // Remember what mkpath is about to create, outermost last.
    for (QString folder = m_folders.product; !folder.isEmpty() && !QFileInfo::exists(folder);) {
        m_createdFolders.append(folder);
        const QString parent = KdPath::cutLastComponent(folder, sep());
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!QDir().mkpath(m_folders.product) || !QFileInfo(m_folders.product).isDir()) {
        qDebug() << "create install dir fail " << m_folders.product;
        return KdFailure::fail(cause, KdFailure::Cause::CannotCreateInstallDir);
    }
    // From here on the product folder is reached through this handle only:
    // swapping it for a link later changes nothing the run does.
    QString error;
    if (!m_product.open(m_folders.product, &error)) {
        qDebug() << "install path " << m_folders.product << " cannot be held: " << error;
        return KdFailure::fail(cause, KdPath::isLink(m_folders.product) ? KdFailure::Cause::InstallPathIsLink
                                                                        : KdFailure::Cause::CannotCreateInstallDir);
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
        failBeforeExtraction(KdFailure::Cause::AnotherInstallRunning);
    } else {
        qDebug() << Q_FUNC_INFO << "lock file fail " << m_runLock->path() << error;
        failBeforeExtraction(KdFailure::Cause::CannotLock);
    }
}

void KdExtractZipPrivate::startAfterLock(const char *signature)
{
    qDebug() << "install lock held " << m_runLock->path();
    // Finishing what a killed run left and waiting for programs to end may
    // take seconds: not on the window's thread.
    runOffGuiThread([this] {
        removeStaleWorkFolders();
        killProcess();
    });
    m_extractState = ExtractState::Scheduled;
    QTimer::singleShot(1000, this, SLOT(slot_beginExtract()));
    qDebug() << signature << " start  slot_beginExtract after 1 000 ms";
}

// With the lock held no other run of this product is under way: every
// marked work folder is left by a run that died, and is finished from its
// mark (never from its name or a process id).
void KdExtractZipPrivate::removeStaleWorkFolders()
{
    m_product.recoverAll(&m_kept);
    collectLeftovers(m_product);
}

void KdExtractZipPrivate::collectLeftovers(KdProductFolder &folder)
{
    m_removedAtRestart += folder.takeRemovedAtRestart();
    m_notRemoved += folder.takeNotRemoved();
}

// Only the product's own programs are stopped: as root, every process whose
// executable lies in the product folder (all at once); otherwise the user's
// own copies of the main program. Same-named programs elsewhere keep running.
void KdExtractZipPrivate::killProcess()
{
    KdRunningCopies::stop(m_setupConfig->appName(), m_folders.product);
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
    const KdFailure::Cause cause = KdFailure::Cause::ConfigurationUnusable;
    m_failureReason = KdFailure::reasonOf(cause);
    delete m_extractItem;
    m_extractItem = nullptr;
    m_extractState = ExtractState::Finished;
    QMetaObject::invokeMethod(m_controller, "sigSetupFinished", Qt::QueuedConnection, Q_ARG(bool, false),
                              Q_ARG(QString, KdFailure::message(cause)));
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

void KdExtractZipPrivate::failBeforeExtraction(KdFailure::Cause cause)
{
    m_extractState = ExtractState::Abandoned;
    m_failureReason = KdFailure::reasonOf(cause);
    QMetaObject::invokeMethod(m_controller, "slotFinished", Qt::QueuedConnection, Q_ARG(bool, false),
                              Q_ARG(QString, KdFailure::message(cause)));
}

void KdExtractZipPrivate::releaseRunLock()
{
    m_lockRetry.stop();
    if (m_runLock && m_runLock->isLocked()) {
        qDebug() << "install lock released " << m_runLock->path();
        m_runLock->unlock();
    }
}

// ---- Extraction ----

void KdExtractZipPrivate::slot_beginExtract()
{
    qDebug() << Q_FUNC_INFO << m_defineInstallPath;
    if (m_extractState != ExtractState::Scheduled || !m_extractItem) {
        qDebug() << Q_FUNC_INFO << "no extraction scheduled, nothing started";
        return;
    }
    if (!createStagingFolder()) {
        failBeforeExtraction(KdFailure::Cause::CannotCreateStagingDir);
        return;
    }
    connectWorker();
    qDebug() << Q_FUNC_INFO << "unpack into " << m_folders.staging;
    m_extractItem->setOutPath(KdPath::withTrailingSeparator(m_folders.staging, sep()));
    m_extractState = ExtractState::Running;
    m_extractItem->start(QString(), QString());
}

// mkdir, not mkpath: the folder must be new, never one (or a link) that was
// there before.
bool KdExtractZipPrivate::createStagingFolder()
{
    const QString &staging = m_folders.staging;
    QString error;
    if (!m_product.folder().makeFolder(m_folders.stagingName, &error)) {
        qDebug() << "create staging dir fail " << staging << error;
        return false;
    }
    KdInstallPath::WorkMark mark;
    mark.original = m_folders.versionName;
    if (!m_product.mark(m_folders.stagingName, mark)) {
        m_product.folder().removeEmptyFolder(m_folders.stagingName);
        return false;
    }
    m_stagingCreated = true;
    return true;
}

void KdExtractZipPrivate::connectWorker()
{
    connect(m_extractItem, &KdExtractItem::sigPercent, m_controller, &KdExtractZip::slotProgress);
    // Queued like sigFinished and emitted just before it: the class is set
    // when the outcome arrives.
    connect(m_extractItem, &KdExtractItem::sigFailed, m_controller, &KdExtractZip::setFailureReason);
    connect(m_extractItem, &KdExtractItem::sigFinished, m_controller, &KdExtractZip::slotFinished);
    connect(m_extractItem, &QObject::destroyed, m_controller, [this]() {
        qDebug() << "KdExtractItem::destroyed ";
        m_extractItem = nullptr;
        m_extractState = ExtractState::Finished;
    });
}

// ---- The end of a run: commit, registration, removal ----
//
// A successful extraction is committed (manifest, staging folder moved into
// place), registered, and only then is anything old removed; a failure at
// any of these steps undoes what the run did and leaves the earlier
// installation, its entry and its shortcuts as they were. Only earlier
// installations of this product are ever removed: folders that hold its
// main program.

// The manifest goes in last, then the staging folder takes the version
// folder's name; an earlier copy of the same version is marked as complete
// before anything moves, and waits aside meanwhile. Where the system can,
// the two folders swap names in one step; elsewhere the earlier copy is
// renamed first, and its mark tells the next run to put it back should this
// one die before the new copy took the name.
bool KdExtractZipPrivate::commitInstallation(KdFailure::Cause *cause)
{
    using KdFailure::fail;
    if (!m_stagingCreated)
        return true;  // nothing was unpacked by this object (completion driven directly)
    const QString &staging = m_folders.staging;
    const QString &target = m_folders.version;
    QString reason;
    bool diskFull = false;
    KdTestKill::at("before-manifest");
    if (!KdManifest::write(staging, &reason, &diskFull)) {
        qDebug() << "write manifest fail " << staging << reason;
        return fail(cause, diskFull ? KdFailure::Cause::DiskFull : KdFailure::Cause::CannotWriteManifest);
    }
    KdTestKill::at("manifest-written");
    KdSafeFolder &product = m_product.folder();
    const KdSafeFolder::Kind existing = product.kind(m_folders.versionName);
    if (existing == KdSafeFolder::Kind::Folder) {
        if (!moveEarlierCopyAside(cause))
            return false;
    } else if (existing != KdSafeFolder::Kind::Missing) {
        qDebug() << "install dir became a link, not replaced " << target;
        return fail(cause, KdFailure::Cause::InstallPathIsLink);
    } else if (!product.rename(m_folders.stagingName, m_folders.versionName, &reason)) {
        qDebug() << "move staging dir into place fail " << staging << target << reason;
        return fail(cause, KdFailure::Cause::CannotRenameInstallDir);
    }
    KdTestKill::at("in-place");
    m_product.unmark(m_folders.versionName);
    qDebug() << "install dir in place " << target;
    m_stagingCreated = false;
    return true;
}

QString KdExtractZipPrivate::earlierInstallBase() const
{
    const KdSetupConfig &config = *m_setupConfig;
    if (!KdSetupConfig::isPlainName(config.regeditDir()))
        return QString();
    const QString key = KdLinkRegedit::uninstallKey(config.regeditDir());
    QString recorded = KdRegistry::value(key, QStringLiteral("InstallLocation"), QString()).toString();
    if (recorded.isEmpty())
        recorded = recordedInstallPath(config);
    if (recorded.isEmpty() || !QFileInfo(recorded).isDir())
        return QString();
    const QString base = KdInstallPath::baseOfEarlierVersion(recorded, config.installDir(), sep());
    qDebug() << "earlier installation recorded in " << recorded << "base" << base;
    return base;
}

bool KdExtractZipPrivate::moveEarlierCopyAside(KdFailure::Cause *cause)
{
    using KdFailure::fail;
    KdSafeFolder &product = m_product.folder();
    KdInstallPath::WorkMark replaced;
    replaced.kind = KdInstallPath::WorkMark::Kind::Replaced;
    replaced.original = m_folders.versionName;
    bool diskFull = false;
    if (!m_product.mark(m_folders.versionName, replaced, &diskFull))
        return fail(cause, diskFull ? KdFailure::Cause::DiskFull : KdFailure::Cause::CannotRenameInstallDir);
    KdTestKill::at("earlier-copy-marked");
    QString reason;
    bool unsupported = KdTestKill::exchangeRefused();
    if (!unsupported && product.exchange(m_folders.stagingName, m_folders.versionName, &unsupported, &reason)) {
        qDebug() << "earlier install dir moved aside " << m_folders.version << " to " << m_folders.staging;
        KdTestKill::at("swapped");
        m_replacedAt = product.rename(m_folders.stagingName, m_folders.replacedName) ? m_folders.replacedName
                                                                                    : m_folders.stagingName;
        m_replacedInUse = true;
        return true;
    }
    if (!unsupported) {
        qDebug() << "swap with earlier install dir fail " << m_folders.version << reason;
        m_product.unmark(m_folders.versionName);
        return fail(cause, KdFailure::Cause::CannotRenameInstallDir);
    }
    if (!product.rename(m_folders.versionName, m_folders.replacedName, &reason)) {
        qDebug() << "move earlier install dir aside fail " << m_folders.version << m_folders.replaced << reason;
        m_product.unmark(m_folders.versionName);
        return fail(cause, KdFailure::Cause::CannotRenameInstallDir);
    }
    qDebug() << "earlier install dir moved aside " << m_folders.version << " to " << m_folders.replaced;
    KdTestKill::at("earlier-copy-aside");
    m_replacedAt = m_folders.replacedName;
    m_replacedInUse = true;
    if (!product.rename(m_folders.stagingName, m_folders.versionName, &reason)) {
        qDebug() << "move staging dir into place fail " << m_folders.staging << m_folders.version << reason;
        if (product.rename(m_replacedAt, m_folders.versionName)) {
            m_product.unmark(m_folders.versionName);
            m_replacedInUse = false;
        }
        return fail(cause, KdFailure::Cause::CannotRenameInstallDir);
    }
    return true;
}

void KdExtractZipPrivate::readRecordedInstallPath()
{
    m_recordedInstallPath = recordedInstallPath(*m_setupConfig);
}

bool KdExtractZipPrivate::registerInstallation(const char *signature)
{
    m_desktopSwitchedOff = !KdLinkRegedit::makesDesktopLink();
    m_registrationSaved = KdLinkRegedit(KdRegistrationNames::fromConfig(*m_setupConfig), m_realPath, m_folders.removal)
                               .run(signature);
    return m_registrationSaved;
}

void KdExtractZipPrivate::undoCommit()
{
    const QString &target = m_folders.version;
    qDebug() << "register fail, remove new install dir " << target;
    KdSafeFolder &product = m_product.folder();
    KdInstallPath::WorkMark discard;
    discard.kind = KdInstallPath::WorkMark::Kind::Discard;
    discard.original = m_folders.versionName;
    if (!m_product.mark(m_folders.versionName, discard)) {
        qDebug() << " KdClear::remove Dir real path " << target << " fail";
        return;
    }
    KdTestKill::at("undo-marked");
    bool unsupported = KdTestKill::exchangeRefused();
    QString discarded = m_folders.stagingName;
    if (m_replacedInUse && !unsupported && product.exchange(m_replacedAt, m_folders.versionName, &unsupported)) {
        discarded = m_replacedAt;
    } else if (!product.rename(m_folders.versionName, m_folders.stagingName)) {
        qDebug() << " KdClear::remove Dir real path " << target << " fail";
        m_product.unmark(m_folders.versionName);
        return;
    } else {
        KdTestKill::at("undo-aside");
        if (m_replacedInUse && !product.rename(m_replacedAt, m_folders.versionName))
            qDebug() << "restore earlier install dir " << m_product.path() + sep() + m_replacedAt << false;
    }
    if (m_replacedInUse && product.kind(m_folders.versionName) == KdSafeFolder::Kind::Folder) {
        m_product.unmark(m_folders.versionName);
        qDebug() << "restore earlier install dir " << m_product.path() + sep() + m_replacedAt << true;
        m_replacedInUse = false;
    }
    KdTestKill::at("undo-restored");
    if (!m_product.removeWorkTree(discarded))
        qDebug() << " KdClear::remove Dir real path " << target << " fail";
}

void KdExtractZipPrivate::removeReplaced()
{
    if (!m_replacedInUse)
        return;
    m_product.finish(m_replacedAt, &m_kept);
    collectLeftovers(m_product);
    m_replacedInUse = false;
}

// "true" only when the folder is gone: one that holds what the user added
// (or what could not be removed) is named false, with what it kept.
void KdExtractZipPrivate::retireVersion(KdProductFolder &parent, const QString &name)
{
    parent.retire(name, &m_kept);
    collectLeftovers(parent);
    const bool removed = parent.folder().kind(name) == KdSafeFolder::Kind::Missing;
    qDebug() << "setup success , delete " << parent.path() + sep() + name << removed;
}

// A run driven from the start holds the product folder since before it
// unpacked; completion driven directly takes it now.
bool KdExtractZipPrivate::holdProductFolder()
{
    QString error;
    if (m_product.isOpen() || m_product.open(m_folders.product, &error))
        return true;
    qDebug() << "product dir " << m_folders.product << " cannot be held, nothing is removed: " << error;
    return false;
}

// Every other folder in the product folder that holds the main program.
void KdExtractZipPrivate::removeOlderVersions()
{
    qDebug() << "set up exe install success";
    const KdSetupConfig &config = *m_setupConfig;
    if (!configAllowsRemoval())
        return;
    const QString &productFolder = m_folders.removal;
    const QString resolvedProduct = KdPath::resolved(productFolder);
    const QString resolvedBase = KdPath::resolved(m_folders.chosen);
    if (!KdPath::isSameOrInside(resolvedProduct, resolvedBase, QLatin1Char('/'))
            || resolvedProduct == resolvedBase || KdPath::isLink(productFolder)) {
        qDebug() << "product dir " << productFolder << " is not below the install path "
                 << m_folders.chosen << ", nothing is removed";
        return;
    }
    const QString version = config.DisplayVersion();
    if (!holdProductFolder())
        return;
    for (const QFileInfo &entry : removableEntries(productFolder)) {
        qDebug() << " name is " << entry.fileName();
        const QString path = entry.absoluteFilePath();
        if (entry.isFile()) {
            // The installer puts nothing loose here: such a file is not ours.
            qDebug() << "keep loose file " << path;
        } else if (entry.isDir() && entry.fileName().compare(version, Qt::CaseInsensitive) != 0
                   && !KdInstallPath::isWorkFolderName(entry.fileName())) {
            if (!holdsMainProgram(path)) {
                qDebug() << "keep " << path << " it holds no " << config.appName();
                continue;
            }
            retireVersion(m_product, entry.fileName());
        }
    }
}

QString KdExtractZipPrivate::reasonToKeep(const QString &resolvedOld) const
{
    if (resolvedOld == QDir::rootPath()
            || KdPath::isSameOrInside(KdPath::resolved(QDir::homePath()), resolvedOld, QLatin1Char('/')))
        return QStringLiteral("it is the root or holds the home folder");
    if (!QFileInfo(resolvedOld).isDir())
        return QStringLiteral("it is no folder");
    const bool inProductFolder = KdPath::cutLastComponent(resolvedOld, QLatin1Char('/'))
            == KdPath::resolved(m_folders.product);
    if (inProductFolder && holdsMainProgram(resolvedOld))
        return QString();
    if (!m_recordedInstallPath.isEmpty()
            && KdPath::resolved(KdPath::withoutTrailingSeparators(m_recordedInstallPath, sep())) == resolvedOld)
        return QString();
    return QStringLiteral("it is no earlier installation of this product");
}

// The previous version goes only when it is an earlier installation of
// this product, is not the new one and neither holds the other.
void KdExtractZipPrivate::removePreviousInstallation(const char *signature)
{
    const QString &old = m_folders.removal;
    qDebug() << "KdClear::removeDir remove origin exe path:" << old;
    if (!configAllowsRemoval())
        return;
    if (KdPath::isLink(old)) {
        qDebug() << signature << "keep old install path " << old << "it is a link";
        return;
    }
    const QString resolvedOld = KdPath::resolved(old);
    const QString resolvedNew = KdPath::resolved(m_folders.version);
    if (KdPath::sameDirectory(old, m_realPath, sep()) || resolvedOld == resolvedNew) {
        qDebug() << signature << "old install path equal new real path, not remove " << m_realPath;
        return;
    }
    if (KdPath::isSameOrInside(resolvedNew, resolvedOld, QLatin1Char('/'))
            || KdPath::isSameOrInside(resolvedOld, resolvedNew, QLatin1Char('/'))) {
        qDebug() << signature << "old install path and new real path overlap, not remove "
                 << old << m_realPath;
        return;
    }
    const QString reason = reasonToKeep(resolvedOld);
    if (!reason.isEmpty()) {
        qDebug() << signature << "keep old install path " << old << qPrintable(reason);
        return;
    }
    // Below the product folder the run's own handle reaches it; elsewhere (the
    // folder the earlier entry recorded) its parent is held for the removal.
    const QString parentPath = KdPath::cutLastComponent(resolvedOld, QLatin1Char('/'));
    const QString name = KdPath::fileName(resolvedOld, QLatin1Char('/'));
    if (parentPath == KdPath::resolved(m_folders.product) && holdProductFolder()) {
        retireVersion(m_product, name);
        return;
    }
    KdProductFolder parent;
    QString error;
    if (!parent.open(parentPath, &error)) {
        qDebug() << "KdClear::remove Dir origin exe path " << old << "fail" << error;
        return;
    }
    retireVersion(parent, name);
}

// Only the staging folder this run created is removed: a failed reinstall of
// the same version leaves the user's folder in place.
void KdExtractZipPrivate::removeFailedInstallation()
{
    const QString staging = m_stagingCreated ? m_folders.staging : QString();
    qDebug() << "set up fail ,remove new path " << staging;
    if (m_stagingCreated && !m_product.removeWorkTree(m_folders.stagingName))
        qDebug() << " KdClear::remove Dir real path " << staging << " fail";
}

// Folders this run created above the version folder go again when empty,
// innermost first; the lock file goes with the lock.
void KdExtractZipPrivate::removeCreatedFolders()
{
    // Windows cannot remove a folder while a handle to it is open.
    if (!m_createdFolders.isEmpty())
        m_product.close();
    for (const QString &folder : qAsConst(m_createdFolders)) {
        if (!QDir().rmdir(folder))
            break;
    }
    m_createdFolders.clear();
}
