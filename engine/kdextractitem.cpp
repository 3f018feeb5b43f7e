#include "kdextractitem.h"

#include "kdbigbuffer.h"
#include "kderror.h"
#include "kdfilewrite.h"
#include "kdpath.h"
#include "kdprogressrelay.h"
#include "kdsystem.h"
#include "kdziparchive.h"
#include "kdzipinflater.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopedValueRollback>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace {

// The first existing component of outPath + name that is a symbolic link
// (writing through it could reach outside the output directory); empty when
// there is none. Directories seen to be real ones are remembered in
// `realDirectories`, so each is looked at once per run, not once per entry.
QString linkOnTheWay(const QString &outPath, const QString &name, QSet<QString> &realDirectories)
{
    const QChar sep = KdPath::nativeSeparator();
    QString path = outPath;
    int componentStart = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name.at(i) != QLatin1Char('/') && name.at(i) != sep)
            continue;
        if (i > componentStart) {
            path += name.midRef(componentStart, i - componentStart);
            const bool last = i >= name.size() - 1;
            if (last || !realDirectories.contains(path)) {
                const QFileInfo info(path);
                if (info.isSymbolicLink())
                    return path;
                if (!info.exists())
                    return QString();
                if (!last && info.isDir())
                    realDirectories.insert(path);
            }
            path += sep;
        }
        componentStart = i + 1;
    }
    return QString();
}

QString readFailMessage() { return QStringLiteral("read file fail"); }
QString writeFailMessage() { return QStringLiteral("write file fail"); }

// Writes all of `data` to the open file; on failure the outcome's message:
// "disk full" when the file system ran out of space (or quota), else
// "write file fail".
bool writeAll(QFile &file, const char *data, qint64 size, QString *error)
{
    QString reason;
    bool diskFull = false;
    if (KdFileWrite::writeAll(file, data, size, &reason, &diskFull))
        return true;
    qDebug() << file.fileName() << " write fail " << reason;
    return KdError::fail(error, diskFull ? QStringLiteral("disk full") : writeFailMessage());
}

// Writers that share one run: two where the run reports through a relay
// (any thread may report) and the machine has a second core to write on,
// else one.
int writerCount(bool relayed)
{
    return relayed && QThread::idealThreadCount() > 1 ? 2 : 1;
}

} // namespace

// Hands the entries of one run to its writers and keeps everything the run
// shows in archive order, however many writers there are:
//  - a directory entry is made only once every entry before it is done, and
//    no entry after it is handed out before that;
//  - a file's progress is reported once every entry before it is done (its
//    pieces as they come while it is the first unfinished entry);
//  - the outcome is that of the first failing entry in archive order; the
//    entries before it are all written.
// A writer may write the file after the one being finished, but only into a
// file that did not exist: when an earlier entry fails, that file is removed
// again (removeFilesAfterFailure) and its progress was never reported.
class KdExtractItem::EntrySchedule
{
public:
    using MakeDirectory = std::function<bool(int index, QString *error)>;
    using Report = std::function<void(qint64 bytes)>;

    EntrySchedule(const QVector<KdZipEntry> &entries, MakeDirectory makeDirectory, Report report)
        : m_entries(entries)
        , m_makeDirectory(std::move(makeDirectory))
        , m_report(std::move(report))
        , m_done(entries.size(), false)
        , m_kept(entries.size(), 0)
    {
    }

    // The next file entry to write, or -1 when there is none or the run has
    // failed. Makes the directory entries on the way.
    int take()
    {
        QMutexLocker locker(&m_mutex);
        while (!m_stopped && m_next < m_entries.size()) {
            const int index = m_next;
            if (!m_entries.at(index).isDirectory()) {
                ++m_next;
                return index;
            }
            if (m_first < index) {
                // Another writer may take this directory meanwhile: look
                // at the next entry again after waking.
                m_changed.wait(&m_mutex);
                continue;
            }
            QString error;
            if (!m_makeDirectory(index, &error)) {
                failLocked(index, error);
                break;
            }
            ++m_next;
            finishLocked(index);
        }
        return -1;
    }

    // For a file that already exists: waits until every entry before
    // `index` is done, so that it is never replaced ahead of time. False
    // when an earlier entry failed (the file must be left alone).
    bool waitForTurn(int index)
    {
        QMutexLocker locker(&m_mutex);
        while (m_first < index && !(m_stopped && m_failed < index))
            m_changed.wait(&m_mutex);
        return m_first == index;
    }

    // `index`'s file did not exist before this run created it.
    void created(int index)
    {
        QMutexLocker locker(&m_mutex);
        m_created.append(index);
    }

    void wrote(int index, qint64 bytes)
    {
        QMutexLocker locker(&m_mutex);
        if (index == m_first)
            m_report(bytes);
        else
            m_kept[index] += bytes;
    }

    void finished(int index)
    {
        QMutexLocker locker(&m_mutex);
        finishLocked(index);
    }

    void failed(int index, const QString &error)
    {
        QMutexLocker locker(&m_mutex);
        failLocked(index, error);
    }

    // Once the writers are done: whether every entry was written; if not,
    // *error gets the first failing entry's message.
    bool succeeded(QString *error) const
    {
        return m_stopped ? KdError::fail(error, m_failure) : true;
    }

    // Once the writers are done: removes the files written after the
    // first failing entry.
    void removeFilesAfterFailure(const std::function<QString(int)> &targetOf)
    {
        for (const int index : qAsConst(m_created)) {
            if (m_stopped && index > m_failed)
                QFile::remove(targetOf(index));
        }
    }

private:
    void finishLocked(int index)
    {
        m_done[index] = true;
        while (m_first < m_entries.size() && m_done.at(m_first)) {
            reportKept(m_first);
            ++m_first;
        }
        if (m_first < m_entries.size())
            reportKept(m_first);
        m_changed.wakeAll();
    }

    void reportKept(int index)
    {
        if (m_kept.at(index) > 0)
            m_report(m_kept.at(index));
        m_kept[index] = 0;
    }

    void failLocked(int index, const QString &error)
    {
        if (!m_stopped || index < m_failed) {
            m_failed = index;
            m_failure = error;
        }
        m_stopped = true;
        m_changed.wakeAll();
    }

    const QVector<KdZipEntry> &m_entries;
    const MakeDirectory m_makeDirectory;
    const Report m_report;
    QMutex m_mutex;
    QWaitCondition m_changed;
    QVector<bool> m_done;
    QVector<qint64> m_kept; // bytes written, not yet reported
    QVector<int> m_created;
    int m_next = 0;  // the next entry to hand out
    int m_first = 0; // the first entry not done
    bool m_stopped = false;
    int m_failed = -1;
    QString m_failure;
};

KdExtractItem::KdExtractItem(QObject *parent)
    : QObject(parent)
{
}

KdExtractItem::~KdExtractItem()
{
    qDebug() << Q_FUNC_INFO;
}

void KdExtractItem::setZipFile(const QString &archive)
{
    if (archive != m_zipFile)
        m_zipFile = archive;
}

void KdExtractItem::setOutPath(const QString &outPath)
{
    if (outPath == m_outPath)
        return;
    // An empty directory stays empty (run() refuses it) rather than
    // becoming the file-system root.
    m_outPath = outPath.isEmpty()
            ? QString()
            : KdPath::withTrailingSeparator(outPath, KdPath::nativeSeparator());
}

void KdExtractItem::start(const QString &archive, const QString &outPath)
{
    if (!archive.isEmpty() && archive != m_zipFile)
        m_zipFile = archive;
    if (!outPath.isEmpty())
        setOutPath(outPath);
    QThreadPool::globalInstance()->start(this, 0);
}

qulonglong KdExtractItem::computeTotalUnzipSize(const QString &archive)
{
    if (!archive.isEmpty() && archive != m_zipFile)
        m_zipFile = archive;
    m_totalUnzipSize = 0;

    KdZipArchive zip;
    if (!zip.open(m_zipFile)) {
        qDebug() << "archive open fail";
        return 0;
    }
    m_totalUnzipSize = zip.totalUncompressedSize();
    return m_totalUnzipSize;
}

void KdExtractItem::run()
{
    qDebug() << "run " << m_zipFile << m_outPath;
    if (m_zipFile.isEmpty() || m_outPath.isEmpty()) {
        emit sigFinished(false, QStringLiteral("zip file or outpath is empty"));
        return;
    }
    if (m_totalUnzipSize == 0)
        computeTotalUnzipSize(QString());

    KdZipArchive zip;
    if (!zip.open(m_zipFile)) {
        qDebug() << "archive open fail";
        emit sigFinished(false, QStringLiteral("zip file open fail"));
        return;
    }
    QString error;
    const bool ok = extractEntries(zip, &error);
    emit sigFinished(ok, error);
}

bool KdExtractItem::extractEntries(const KdZipArchive &archive, QString *error)
{
    // Everything the directory can tell is checked before the first byte is
    // written: a damaged payload leaves the disk as it was.
    QVector<KdZipEntry> entries;
    KdZipFinding finding;
    if (!archive.checkForUnpacking(&entries, &finding))
        return KdError::fail(error, checkFailure(finding));
    // On a pool thread the progress goes through a relay that reports it in
    // this object's own thread; run directly, it is reported right here.
    // The relay is done when it goes out of scope, before the outcome is
    // reported.
    std::unique_ptr<KdProgressRelay> relay;
    if (thread() && thread() != QThread::currentThread()) {
        relay.reset(new KdProgressRelay(thread(), [this](qulonglong done) {
            emit sigPercent(done, m_totalUnzipSize);
        }));
    }
    const QScopedValueRollback<KdProgressRelay *> relayInUse(m_relay, relay.get());

    qulonglong unzipSize = 0;
    QSet<QString> directoriesSeen;
    EntrySchedule schedule(
            entries,
            [&](int index, QString *failure) { return makeDirectoryEntry(entries.at(index), directoriesSeen, failure); },
            [&](qint64 bytes) { reportChunks(bytes, unzipSize); });
    // Every writer holds one whole entry in memory at most: together they
    // stay within one inflater's bound.
    const int writers = writerCount(relay != nullptr);
    const qint64 wholeEntryLimit = KdZipInflater::DefaultWholeEntryLimit / writers;
    const auto write = [&] { writeFiles(archive, entries, schedule, wholeEntryLimit); };
    std::unique_ptr<QThread> second;
    if (writers > 1) {
        second.reset(QThread::create(write));
        second->start();
    }
    write();
    if (second)
        second->wait();
    schedule.removeFilesAfterFailure([&](int index) { return m_outPath + entries.at(index).name; });
    return schedule.succeeded(error);
}

void KdExtractItem::writeFiles(const KdZipArchive &archive, const QVector<KdZipEntry> &entries,
                               EntrySchedule &schedule, qint64 wholeEntryLimit)
{
    KdZipInflater inflater(wholeEntryLimit);
    const KdBigBuffer buffer(KdZipInflater::bufferSizeFor(entries, wholeEntryLimit));
    inflater.useBuffer(buffer.data(), buffer.size());
    QSet<QString> directoriesSeen;
    for (int index = schedule.take(); index >= 0; index = schedule.take()) {
        QString error;
        if (writeFileEntry(archive, entries.at(index), index, inflater, schedule, directoriesSeen, &error))
            schedule.finished(index);
        else
            schedule.failed(index, error);
    }
}

QString KdExtractItem::checkFailure(const KdZipFinding &finding)
{
    switch (finding.kind) {
    case KdZipFinding::Kind::UnsafeName:
        qDebug() << "unsafe entry name " << finding.entry << finding.problem;
        return QStringLiteral("unsafe entry name");
    case KdZipFinding::Kind::Entry:
        qDebug() << "archive entry check fail " << finding.entry << finding.problem;
        return readFailMessage();
    case KdZipFinding::Kind::Archive:
    case KdZipFinding::Kind::None:
        break;
    }
    qDebug() << "archive directory check fail " << finding.problem;
    return QStringLiteral("zip file open fail");
}

bool KdExtractItem::noLinkOnTheWay(const QString &name, QSet<QString> &directoriesSeen, QString *error) const
{
    const QString link = linkOnTheWay(m_outPath, name, directoriesSeen);
    if (link.isEmpty())
        return true;
    qDebug() << "entry " << name << " would be written through the link " << link;
    return KdError::fail(error, QStringLiteral("unsafe entry path"));
}

bool KdExtractItem::makeDirectoryEntry(const KdZipEntry &entry, QSet<QString> &directoriesSeen, QString *error) const
{
    if (!noLinkOnTheWay(entry.name, directoriesSeen, error))
        return false;
    const QString path = m_outPath + entry.name;
    if (QDir(path).exists())
        return true;
    // A failure here surfaces as "create file fail" at the first file inside.
    QDir().mkpath(path);
    QString reason;
    if (!KdSystem::makeDirectoryNormal(path, &reason))
        qDebug() << " kdextractitem set " << path << " normal fail " << reason;
    return true;
}

bool KdExtractItem::writeFileEntry(const KdZipArchive &archive, const KdZipEntry &entry, int index,
                                   KdZipInflater &inflater, EntrySchedule &schedule, QSet<QString> &directoriesSeen,
                                   QString *error)
{
    if (!noLinkOnTheWay(entry.name, directoriesSeen, error))
        return false;
    const QString target = m_outPath + entry.name;
    QString problem;
    const char *data = nullptr;
    qint64 size = 0;
    // An entry inflated in one piece is checked before its file is touched:
    // nothing of a damaged entry lands on disk.
    if (!inflater.begin(archive, entry, &problem)
        || (!inflater.streaming() && !inflater.next(&data, &size, &problem))) {
        qDebug() << target << " entry read fail " << problem;
        return KdError::fail(error, readFailMessage());
    }
    const bool existed = QFileInfo::exists(target);
    // Given up because an earlier entry failed: that failure stays the
    // run's outcome, as the earliest one.
    if (existed && !schedule.waitForTurn(index))
        return KdError::fail(error, QStringLiteral("an earlier entry failed"));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << target << "  open fail " << out.errorString();
        return KdError::fail(error, QStringLiteral("create file fail"));
    }
    if (!existed)
        schedule.created(index);
    for (;;) {
        if (size > 0) {
            if (!writeAll(out, data, size, error))
                return false;
            schedule.wrote(index, size);
        }
        if (inflater.atEnd())
            break;
        if (!inflater.next(&data, &size, &problem)) {
            qDebug() << target << " entry read fail " << problem;
            return KdError::fail(error, readFailMessage());
        }
    }
    out.close();
    if (!out.setPermissions(KdSystem::unpackedFilePermissions(entry.externalAttr)))
        qDebug() << target << " set permissions fail " << out.errorString();
    return true;
}

void KdExtractItem::reportChunks(qint64 bytes, qulonglong &unzipSize)
{
    // Pieces stay far below 2 GiB: whole entries are bounded by the
    // inflater's limit, streamed ones come in pieces.
    if (m_relay) {
        unzipSize += qulonglong(bytes);
        m_relay->add(int(bytes));
        return;
    }
    KdProgressRelay::reportChunks([this](qulonglong done) { emit sigPercent(done, m_totalUnzipSize); }, int(bytes),
                                  unzipSize);
}
