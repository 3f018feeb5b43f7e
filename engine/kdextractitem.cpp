#include "kdextractitem.h"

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
#include <QScopedValueRollback>
#include <QSet>
#include <QThread>
#include <QThreadPool>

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
QString writeAll(QFile &file, const char *data, qint64 size)
{
    QString reason;
    const KdFileWrite::Result result = KdFileWrite::writeAll(file, data, size, &reason);
    if (result == KdFileWrite::Result::Written)
        return QString();
    qDebug() << file.fileName() << " write fail " << reason;
    return result == KdFileWrite::Result::DiskFull ? QStringLiteral("disk full") : writeFailMessage();
}

} // namespace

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
    const QString error = extractEntries(zip);
    emit sigFinished(error.isEmpty(), error);
}

QString KdExtractItem::extractEntries(const KdZipArchive &archive)
{
    // Everything the directory can tell is checked before the first byte is
    // written: a damaged payload leaves the disk as it was.
    QVector<KdZipEntry> entries;
    KdZipFinding finding;
    if (!archive.checkForUnpacking(&entries, &finding))
        return checkFailure(finding);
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
    KdZipInflater inflater;
    m_realDirectories.clear();
    qulonglong unzipSize = 0;
    for (const KdZipEntry &entry : qAsConst(entries)) {
        const QString error = extractEntry(archive, entry, inflater, unzipSize);
        if (!error.isEmpty())
            return error;
    }
    return QString();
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

QString KdExtractItem::extractEntry(const KdZipArchive &archive, const KdZipEntry &entry, KdZipInflater &inflater,
                                    qulonglong &unzipSize)
{
    const QString &name = entry.name;
    const QString link = linkOnTheWay(m_outPath, name, m_realDirectories);
    if (!link.isEmpty()) {
        qDebug() << "entry " << name << " would be written through the link " << link;
        return QStringLiteral("unsafe entry path");
    }

    const QString target = m_outPath + name;
    if (entry.isDirectory()) {
        makeDirectory(target);
        return QString();
    }
    return writeFile(target, archive, entry, inflater, unzipSize);
}

void KdExtractItem::makeDirectory(const QString &path)
{
    if (QDir(path).exists())
        return;
    // A failure here surfaces as "create file fail" at the first file inside.
    QDir().mkpath(path);
    int errorCode = 0;
    if (!KdSystem::makeDirectoryNormal(path, &errorCode))
        qDebug() << " kdextractitem set " << path << " normal fail " << errorCode;
}

QString KdExtractItem::writeFile(const QString &target, const KdZipArchive &archive, const KdZipEntry &entry,
                                 KdZipInflater &inflater, qulonglong &unzipSize)
{
    QString problem;
    const char *data = nullptr;
    qint64 size = 0;
    // An entry inflated in one piece is checked before its file is touched:
    // nothing of a damaged entry lands on disk.
    if (!inflater.begin(archive, entry, &problem)
        || (!inflater.streaming() && !inflater.next(&data, &size, &problem))) {
        qDebug() << target << " entry read fail " << problem;
        return readFailMessage();
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << target << "  open fail " << out.errorString();
        return QStringLiteral("create file fail");
    }
    for (;;) {
        if (size > 0) {
            const QString error = writeAll(out, data, size);
            if (!error.isEmpty())
                return error;
            reportChunks(size, unzipSize);
        }
        if (inflater.atEnd())
            break;
        if (!inflater.next(&data, &size, &problem)) {
            qDebug() << target << " entry read fail " << problem;
            return readFailMessage();
        }
    }
    out.close();
    if (!out.setPermissions(KdSystem::unpackedFilePermissions(entry.externalAttr)))
        qDebug() << target << " set permissions fail " << out.errorString();
    return QString();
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
