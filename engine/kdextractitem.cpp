#include "kdextractitem.h"

#include "kdinflatepipeline.h"
#include "kdpath.h"
#include "kdprogressrelay.h"
#include "kdsystem.h"
#include "kdziparchive.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {

const quint32 kDirectoryAttribute = 0x10;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// A name that could land outside the output directory: empty, absolute,
// with a drive letter, or with a ".." component. Both separators count, so
// an archive made for Windows is judged the same way everywhere.
bool isUnsafeEntryName(const QString &name)
{
    if (name.isEmpty() || isSeparator(name.at(0)))
        return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return true;
    int componentStart = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name.at(i)))
            continue;
        if (name.midRef(componentStart, i - componentStart) == QLatin1String(".."))
            return true;
        componentStart = i + 1;
    }
    return false;
}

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
    QString directoryProblem;
    const QVector<KdZipEntry> entries = archive.entries(&directoryProblem);
    QVector<KdZipEntry> files;
    for (const KdZipEntry &entry : entries) {
        if (!(entry.externalAttr & kDirectoryAttribute))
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
    for (const KdZipEntry &entry : entries) {
        const QString error = extractEntry(entry, pipeline, fileIndex, unzipSize);
        if (!error.isEmpty())
            return error;
    }
    if (!directoryProblem.isEmpty()) {
        qDebug() << "archive directory read fail " << directoryProblem;
        return readFailMessage();
    }
    return QString();
}

QString KdExtractItem::extractEntry(const KdZipEntry &entry, KdInflatePipeline &pipeline, int &fileIndex,
                                    qulonglong &unzipSize)
{
    const QString &name = entry.name;
    if (isUnsafeEntryName(name)) {
        qDebug() << "unsafe entry name " << name;
        return QStringLiteral("unsafe entry name");
    }
    const QString link = linkOnTheWay(m_outPath, name);
    if (!link.isEmpty()) {
        qDebug() << "entry " << name << " would be written through the link " << link;
        return QStringLiteral("unsafe entry path");
    }

    const QString target = m_outPath + name;
    if (entry.externalAttr & kDirectoryAttribute) {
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
