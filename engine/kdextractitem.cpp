#include "kdextractitem.h"

#include "kdpath.h"
#include "kdsystem.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <cstring>

namespace {

const qint64 kChunkSize = 4096;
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

// Reads until the buffer is full or the entry ends, so that every chunk but
// the last of an entry is exactly kChunkSize bytes.
qint64 readChunk(QIODevice &device, char *buffer)
{
    qint64 total = 0;
    while (total < kChunkSize) {
        const qint64 count = device.read(buffer + total, kChunkSize - total);
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        total += count;
    }
    return total;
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

    QuaZip zip(m_zipFile);
    if (!zip.open(QuaZip::mdUnzip)) {
        qDebug() << "archive open fail";
        return 0;
    }
    QuaZipFileInfo64 info;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getCurrentFileInfo(&info))
            m_totalUnzipSize += info.uncompressedSize;
    }
    zip.close();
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

    QuaZip zip(m_zipFile);
    if (!zip.open(QuaZip::mdUnzip)) {
        qDebug() << "archive open fail";
        emit sigFinished(false, QStringLiteral("zip file open fail"));
        return;
    }
    const QString error = extractEntries(zip);
    zip.close();
    emit sigFinished(error.isEmpty(), error);
}

QString KdExtractItem::extractEntries(QuaZip &zip)
{
    // One open archive for the whole run: each entry is read through it in
    // turn instead of reopening the archive and searching the entry by name.
    qulonglong unzipSize = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString error = extractCurrentEntry(zip, unzipSize);
        if (!error.isEmpty())
            return error;
    }
    const int zipError = zip.getZipError();
    if (zipError != UNZ_OK && zipError != UNZ_END_OF_LIST_OF_FILE) {
        qDebug() << "archive directory read fail " << zipError;
        return readFailMessage();
    }
    return QString();
}

QString KdExtractItem::extractCurrentEntry(QuaZip &zip, qulonglong &unzipSize)
{
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) {
        qDebug() << "entry info read fail " << zip.getZipError();
        return readFailMessage();
    }
    const QString &name = info.name;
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
    if (info.externalAttr & kDirectoryAttribute) {
        makeDirectory(target);
        return QString();
    }
    return writeFile(zip, target, info.externalAttr, info.uncompressedSize, unzipSize);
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

QString KdExtractItem::writeFile(QuaZip &zip, const QString &target, quint32 externalAttr,
                                 qulonglong expectedSize, qulonglong &unzipSize)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << target << "  open fail " << out.errorString();
        return QStringLiteral("create file fail");
    }
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug() << target << " entry open fail " << in.getZipError();
        return readFailMessage();
    }

    char buffer[kChunkSize];
    std::memset(buffer, 0, sizeof buffer);
    qulonglong written = 0;
    for (;;) {
        const qint64 count = readChunk(in, buffer);
        if (count < 0) {
            qDebug() << target << " entry read fail " << in.getZipError();
            return readFailMessage();
        }
        if (count == 0)
            break;
        unzipSize += static_cast<qulonglong>(count);
        if (out.write(buffer, count) != count) {
            qDebug() << target << " write fail " << out.errorString();
            return writeFailMessage();
        }
        written += static_cast<qulonglong>(count);
        emit sigPercent(unzipSize, m_totalUnzipSize);
    }
    // Buffered bytes reach the disk here; a full disk shows up now.
    if (!out.flush()) {
        qDebug() << target << " write fail " << out.errorString();
        return writeFailMessage();
    }
    out.close();
    if (!out.setPermissions(KdSystem::unpackedFilePermissions(externalAttr)))
        qDebug() << target << " set permissions fail " << out.errorString();

    // The CRC is checked when the entry is closed after a complete read.
    in.close();
    if (in.getZipError() != UNZ_OK || written != expectedSize) {
        qDebug() << target << " entry check fail " << in.getZipError() << written << expectedSize;
        return readFailMessage();
    }
    return QString();
}
