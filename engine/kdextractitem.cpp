#include "kdextractitem.h"

#include "kdinflatepipeline.h"
#include "kdpath.h"
#include "kdprogressrelay.h"
#include "kdsystem.h"
#include "kdziparchive.h"
#include "kdzipnames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {

// The first existing component of outPath + name that is a symbolic link
// (writing through it could reach outside the output directory); empty when
// there is none.
QString linkOnTheWay(const QString &outPath, const QString &name)
{
    const QChar sep = KdPath::nativeSeparator();
    QString path = outPath;
    int componentStart = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name.at(i) != QLatin1Char('/') && name.at(i) != sep)
            continue;
        if (i > componentStart) {
            path += name.midRef(componentStart, i - componentStart);
            const QFileInfo info(path);
            if (info.isSymbolicLink())
                return path;
            if (!info.exists())
                return QString();
            path += sep;
        }
        componentStart = i + 1;
    }
    return QString();
}

// Helper threads that inflate ahead of the writer: inflating is most of
// the work and the writer mostly waits, so one per core.
int inflateHelperCount()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

QString readFailMessage() { return QStringLiteral("read file fail"); }
QString writeFailMessage() { return QStringLiteral("write file fail"); }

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
    QVector<KdZipEntry> files;
    for (const KdZipEntry &entry : qAsConst(entries)) {
        if (!entry.isDirectory())
            files.append(entry);
    }
    // On a pool thread the progress goes through a relay that reports it in
    // this object's own thread; run directly, it is reported right here.
    // Relay and helpers are done (and waited for) when they go out of scope,
    // before the outcome is reported.
    std::unique_ptr<KdProgressRelay> relay;
    if (thread() && thread() != QThread::currentThread()) {
        relay.reset(new KdProgressRelay(thread(), [this](qulonglong done) {
            emit sigPercent(done, m_totalUnzipSize);
        }));
    }
    const QScopedValueRollback<KdProgressRelay *> relayInUse(m_relay, relay.get());
    KdInflatePipeline pipeline(archive, files, inflateHelperCount());
    qulonglong unzipSize = 0;
    int fileIndex = 0;
    for (const KdZipEntry &entry : qAsConst(entries)) {
        const QString error = extractEntry(entry, pipeline, fileIndex, unzipSize);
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

QString KdExtractItem::extractEntry(const KdZipEntry &entry, KdInflatePipeline &pipeline, int &fileIndex,
                                    qulonglong &unzipSize)
{
    const QString &name = entry.name;
    const QString link = linkOnTheWay(m_outPath, name);
    if (!link.isEmpty()) {
        qDebug() << "entry " << name << " would be written through the link " << link;
        return QStringLiteral("unsafe entry path");
    }

    const QString target = m_outPath + name;
    if (entry.isDirectory()) {
        makeDirectory(target);
        return QString();
    }
    return writeFile(target, entry.externalAttr, pipeline, fileIndex++, unzipSize);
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

QString KdExtractItem::writeFile(const QString &target, quint32 externalAttr, KdInflatePipeline &pipeline,
                                 int fileIndex, qulonglong &unzipSize)
{
    KdInflatePipeline::Piece piece = pipeline.take(fileIndex);
    if (piece.status == KdInflatePipeline::Status::OpenFailed) {
        // Nothing of the entry can be read: its file is left alone.
        qDebug() << target << " entry open fail " << piece.problem;
        return readFailMessage();
    }
    // Unbuffered: each piece (many chunks) goes out in one write.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        pipeline.release(piece);
        qDebug() << target << "  open fail " << out.errorString();
        return QStringLiteral("create file fail");
    }
    for (;;) {
        if (piece.size > 0 && out.write(piece.data, piece.size) != piece.size) {
            pipeline.release(piece);
            qDebug() << target << " write fail " << out.errorString();
            return writeFailMessage();
        }
        pipeline.release(piece);
        reportChunks(piece.size, unzipSize);
        if (piece.last)
            break;
        piece = pipeline.take(fileIndex);
    }
    if (piece.status != KdInflatePipeline::Status::Ok) {
        qDebug() << target << " entry read fail " << piece.problem;
        return readFailMessage();
    }
    out.close();
    if (!out.setPermissions(KdSystem::unpackedFilePermissions(externalAttr)))
        qDebug() << target << " set permissions fail " << out.errorString();
    return QString();
}

void KdExtractItem::reportChunks(int bytes, qulonglong &unzipSize)
{
    if (m_relay) {
        unzipSize += qulonglong(bytes);
        m_relay->add(bytes);
        return;
    }
    KdProgressRelay::reportChunks([this](qulonglong done) { emit sigPercent(done, m_totalUnzipSize); }, bytes,
                                  unzipSize);
}
