#include "kdextractitem.h"

#include "kdbigbuffer.h"
#include "kdentryschedule_p.h"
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

#include <memory>
#include <vector>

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

using KdFailure::Cause;

// Writes all of `data` to the open file; on failure the outcome's cause:
// DiskFull when the file system ran out of space (or quota).
bool writeAll(QFile &file, const char *data, qint64 size, Cause *cause)
{
    QString reason;
    bool diskFull = false;
    if (KdFileWrite::writeAll(file, data, size, &reason, &diskFull))
        return true;
    qDebug() << file.fileName() << " write fail " << reason;
    return KdFailure::fail(cause, diskFull ? Cause::DiskFull : Cause::CannotWriteFile);
}

#ifdef KD_TEST_SEAMS
int g_writersForTesting = 0;
#endif

// Writers that share one run: two where the run reports through a relay
// (any thread may report) and the machine has a second core to write on,
// else one.
int writerCount(bool relayed)
{
#ifdef KD_TEST_SEAMS
    if (relayed && g_writersForTesting > 0)
        return g_writersForTesting;
#endif
    return relayed && QThread::idealThreadCount() > 1 ? 2 : 1;
}

} // namespace

KdExtractItem::KdExtractItem(QObject *parent)
    : QObject(parent)
{
    // sigFailed reaches its receivers queued, from the pool's thread.
    qRegisterMetaType<KdFailure::Reason>();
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

// One writer's state: the run's archive, entries and schedule, and its own
// inflater with its buffer and the directories it has seen to be real ones
// (its own set: only this writer touches it).
struct KdExtractItem::Writer
{
    Writer(const KdZipArchive &runArchive, const QVector<KdZipEntry> &runEntries, KdEntrySchedule &runSchedule,
           qint64 wholeEntryLimit)
        : archive(runArchive)
        , entries(runEntries)
        , schedule(runSchedule)
        , inflater(wholeEntryLimit)
        , buffer(KdZipInflater::bufferSizeFor(runEntries, wholeEntryLimit))
    {
        inflater.useBuffer(buffer.data(), buffer.size());
    }

    const KdZipArchive &archive;
    const QVector<KdZipEntry> &entries;
    KdEntrySchedule &schedule;
    KdZipInflater inflater;
    const KdBigBuffer buffer;
    QSet<QString> directoriesSeen;
};

void KdExtractItem::run()
{
    qDebug() << "run " << m_zipFile << m_outPath;
    if (m_zipFile.isEmpty() || m_outPath.isEmpty()) {
        finish(Cause::NothingToUnpack);
        return;
    }
    if (m_totalUnzipSize == 0)
        computeTotalUnzipSize(QString());

    KdZipArchive zip;
    if (!zip.open(m_zipFile)) {
        qDebug() << "archive open fail";
        finish(Cause::ArchiveUnreadable);
        return;
    }
    Cause cause = Cause::None;
    extractEntries(zip, &cause);
    finish(cause);
}

void KdExtractItem::finish(KdFailure::Cause cause)
{
    if (cause != Cause::None)
        emit sigFailed(KdFailure::reasonOf(cause));
    emit sigFinished(cause == Cause::None, KdFailure::message(cause));
}

#ifdef KD_TEST_SEAMS
void KdExtractItem::setWriterCountForTesting(int writers)
{
    g_writersForTesting = writers;
}
#endif

bool KdExtractItem::extractEntries(const KdZipArchive &archive, KdFailure::Cause *cause)
{
    // Everything the directory can tell is checked before the first byte is
    // written: a damaged payload leaves the disk as it was.
    QVector<KdZipEntry> entries;
    KdZipFinding finding;
    if (!archive.checkForUnpacking(&entries, &finding))
        return KdFailure::fail(cause, checkFailure(finding));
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

    // Both callbacks run with the schedule's mutex held, one writer at a
    // time: the progress count and the directories seen while making
    // directory entries are shared by the writers without a lock of their own.
    qulonglong unzipSize = 0;
    QSet<QString> directoriesSeen;
    KdEntrySchedule schedule(
            entries,
            [&](int index, Cause *failure) { return makeDirectoryEntry(entries.at(index), directoriesSeen, failure); },
            [&](qint64 bytes) { reportChunks(bytes, unzipSize); });
    // Every writer holds one whole entry in memory at most: together they
    // stay within one inflater's bound.
    const int writers = writerCount(relay != nullptr);
    const qint64 wholeEntryLimit = KdZipInflater::DefaultWholeEntryLimit / writers;
    const auto write = [&] {
        Writer writer{archive, entries, schedule, wholeEntryLimit};
        writeFiles(writer);
    };
    std::vector<std::unique_ptr<QThread>> others;
    for (int i = 1; i < writers; ++i) {
        others.emplace_back(QThread::create(write));
        others.back()->start();
    }
    write();
    for (const std::unique_ptr<QThread> &other : others)
        other->wait();
    schedule.removeFilesAfterFailure([&](int index) { return m_outPath + entries.at(index).name; });
    return schedule.succeeded(cause);
}

void KdExtractItem::writeFiles(Writer &writer)
{
    for (int index = writer.schedule.take(); index >= 0; index = writer.schedule.take()) {
        Cause cause = Cause::None;
        if (writeFileEntry(writer, index, &cause))
            writer.schedule.finished(index);
        else
            writer.schedule.failed(index, cause);
    }
}

KdFailure::Cause KdExtractItem::checkFailure(const KdZipFinding &finding)
{
    switch (finding.kind) {
    case KdZipFinding::Kind::UnsafeName:
        qDebug() << "unsafe entry name " << finding.entry << finding.problem;
        return Cause::UnsafeEntryName;
    case KdZipFinding::Kind::Entry:
        qDebug() << "archive entry check fail " << finding.entry << finding.problem;
        return Cause::EntryUnreadable;
    case KdZipFinding::Kind::Archive:
    case KdZipFinding::Kind::None:
        break;
    }
    qDebug() << "archive directory check fail " << finding.problem;
    return Cause::ArchiveUnreadable;
}

bool KdExtractItem::noLinkOnTheWay(const QString &name, QSet<QString> &directoriesSeen, Cause *cause) const
{
    const QString link = linkOnTheWay(m_outPath, name, directoriesSeen);
    if (link.isEmpty())
        return true;
    qDebug() << "entry " << name << " would be written through the link " << link;
    return KdFailure::fail(cause, Cause::UnsafeEntryPath);
}

bool KdExtractItem::makeDirectoryEntry(const KdZipEntry &entry, QSet<QString> &directoriesSeen, Cause *cause) const
{
    if (!noLinkOnTheWay(entry.name, directoriesSeen, cause))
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

bool KdExtractItem::writeFileEntry(Writer &writer, int index, Cause *cause)
{
    const KdZipEntry &entry = writer.entries.at(index);
    if (!noLinkOnTheWay(entry.name, writer.directoriesSeen, cause))
        return false;
    const QString target = m_outPath + entry.name;
    KdZipInflater &inflater = writer.inflater;
    QString problem;
    const char *data = nullptr;
    qint64 size = 0;
    // An entry inflated in one piece is checked before its file is touched:
    // nothing of a damaged entry lands on disk.
    if (!inflater.begin(writer.archive, entry, &problem)
        || (!inflater.streaming() && !inflater.next(&data, &size, &problem))) {
        qDebug() << target << " entry read fail " << problem;
        return KdFailure::fail(cause, Cause::EntryUnreadable);
    }
    const bool existed = QFileInfo::exists(target);
    // Given up because an earlier entry failed: that failure stays the
    // run's outcome, as the earliest one, whatever this one reports.
    if (existed && !writer.schedule.waitForTurn(index))
        return KdFailure::fail(cause, Cause::CannotCreateFile);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << target << "  open fail " << out.errorString();
        return KdFailure::fail(cause, Cause::CannotCreateFile);
    }
    if (!existed)
        writer.schedule.created(index);
    for (;;) {
        if (size > 0) {
            if (!writeAll(out, data, size, cause))
                return false;
            writer.schedule.wrote(index, size);
        }
        if (inflater.atEnd())
            break;
        if (!inflater.next(&data, &size, &problem)) {
            qDebug() << target << " entry read fail " << problem;
            return KdFailure::fail(cause, Cause::EntryUnreadable);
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
