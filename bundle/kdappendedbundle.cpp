/*
 * Finds a bundle that ends at the file's end or just before a signer's certificate table, proves
 * it intact and hands it to Qt's resource system. registerAppended drives the work: bundleEnd
 * locates the trailer, parseTrailer checks it and yields offset, length and checksum, and the
 * resource is then mapped, summed and registered. The order matters: nothing is mapped before the
 * trailer's numbers are checked, and nothing is registered before the checksum matches. The
 * trailer writer uses the same layout and checksum routine as the reader, so the two must change
 * together.
 */
#include "kdappendedbundle.h"

#include "kdpeimage.h"
#include "kdself.h"

#include <QFile>
#include <QResource>
#include <QtEndian>

#include <zlib.h>

namespace {

// The order counts: index 0 is used as the sign of a payload and index 1 as the configuration, the
// one path an uninstaller must have.
const char *const kBundlePaths[] = {":/package.zip", ":/config/installConfig.xml", ":/lisence/lisence.txt"};

struct Trailer
{
    quint64 offset = 0;
    quint64 length = 0;
    quint32 crc = 0;
};

// Sums in steps of 1 GiB, each call continuing from the last value: 2.5 GiB takes three calls, of
// 1, 1 and 0.5 GiB. Empty data gives zlib's start value, 0.
quint32 crc32Of(const uchar *data, quint64 size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    constexpr quint64 step = 1u << 30;
    for (quint64 done = 0; done < size; done += step)
        crc = crc32(crc, data + done, uInt(qMin(step, size - done)));
    return quint32(crc);
}

// The 32 bytes that end at `end` when they start with the magic; empty otherwise.
QByteArray trailerEndingAt(QFile *file, qint64 end)
{
    // An end of 32 or less is refused before the seek, since no room for a resource would be left
    // in front of the trailer.
    if (end <= KdAppendedBundle::TrailerSize || !file->seek(end - KdAppendedBundle::TrailerSize))
        return QByteArray();
    const QByteArray bytes = file->read(KdAppendedBundle::TrailerSize);
    return bytes.size() == KdAppendedBundle::TrailerSize && bytes.startsWith(KdAppendedBundle::magic())
        ? bytes
        : QByteArray();
}

// Where the bundle ends: at the end of the file, or in a signed executable
// just before the certificate table the signer appended (and its padding).
// -1 when there is no trailer, with *error set when the executable's headers
// are damaged.
qint64 bundleEnd(QFile *file, QString *error)
{
    // The plain end of the file is tried first, so an unsigned executable with a bundle never has
    // its headers parsed. The certificate table counts only if it reaches exactly to the file's
    // end.
    const qint64 size = file->size();
    if (!trailerEndingAt(file, size).isEmpty())
        return size;
    KdPeImage::CertificateTable table;
    if (!KdPeImage::certificateTable(file, &table, error) || table.offset + table.size != quint64(size))
        return -1;
    return KdPeImage::signedDataEnd(table, [file](qint64 end) { return !trailerEndingAt(file, end).isEmpty(); });
}

// False with *error when the trailer is there but cannot be trusted.
bool parseTrailer(const QByteArray &bytes, qint64 fileSize, Trailer *trailer, QString *error)
{
    // The trailer's own checksum comes first, so that the offset and length are not read from
    // damaged bytes. Here fileSize is the end that bundleEnd found, which in a signed file lies
    // before the real end.
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    const int checkedSize = KdAppendedBundle::TrailerSize - 4;
    if (crc32Of(raw, checkedSize) != qFromLittleEndian<quint32>(raw + checkedSize)) {
        *error = QStringLiteral("the appended bundle's trailer is damaged");
        return false;
    }
    trailer->offset = qFromLittleEndian<quint64>(raw + 8);
    trailer->length = qFromLittleEndian<quint64>(raw + 16);
    trailer->crc = qFromLittleEndian<quint32>(raw + 24);
    // The resource must fill the space up to the trailer exactly. With an end of 10032, 10000
    // bytes are available, so offset 4000 demands length 6000. Testing the offset first keeps the
    // unsigned subtraction from wrapping.
    const quint64 available = quint64(fileSize - KdAppendedBundle::TrailerSize);
    if (trailer->length == 0 || trailer->offset > available || trailer->length != available - trailer->offset) {
        *error = QStringLiteral("the appended bundle is truncated or has been cut off");
        return false;
    }
    return true;
}

// Only meaningful before registerResource: afterwards the appended bundle's own package would
// answer to the same path.
bool hasCompiledInPayload()
{
    return QFile::exists(QLatin1String(kBundlePaths[0]));
}

// Returns false in every case, so that a caller can set the message and leave in one statement; a
// null error is allowed.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

const QByteArray &KdAppendedBundle::magic()
{
    static const QByteArray bytes("KDSETUPB");
    return bytes;
}

QByteArray KdAppendedBundle::trailer(quint64 offset, quint64 length, quint32 crc)
{
    uchar raw[TrailerSize];
    memcpy(raw, magic().constData(), 8);
    qToLittleEndian<quint64>(offset, raw + 8);
    qToLittleEndian<quint64>(length, raw + 16);
    qToLittleEndian<quint32>(crc, raw + 24);
    // Written last, because it covers the 28 bytes filled in above.
    qToLittleEndian<quint32>(crc32Of(raw, TrailerSize - 4), raw + TrailerSize - 4);
    return QByteArray(reinterpret_cast<const char *>(raw), TrailerSize);
}

bool KdAppendedBundle::registerAppended(const QString &executable, QString *error, bool uninstaller)
{
    // Never deleted: the registered resource points into its mapping for the
    // rest of the process's life.
    auto *file = new QFile(executable);
    if (!file->open(QIODevice::ReadOnly)) {
        // The reason is copied out first, since it belongs to the file object about to be deleted.
        const QString reason = file->errorString();
        delete file;
        return fail(error, QStringLiteral("cannot read %1: %2").arg(executable, reason));
    }
    QString headerProblem;
    const qint64 end = bundleEnd(file, &headerProblem);
    // Without a bundle, damaged headers are reported before the cases of a program that simply has
    // none.
    if (end < 0) {
        delete file;
        if (!headerProblem.isEmpty())
            return fail(error, headerProblem);
        if (uninstaller)
            return fail(error, QStringLiteral("this uninstaller belongs to no product: \"kdpack make\" writes it, "
                                              "with the product's configuration, into the installation"));
        if (!hasCompiledInPayload() || !QFile::exists(QLatin1String(kBundlePaths[1])))
            return fail(error, QStringLiteral("this installer carries no application: make one with "
                                              "\"kdpack make\" (or its appended bundle has been cut off)"));
        return true;
    }
    const QByteArray tail = trailerEndingAt(file, end);

    // Two payloads would leave it to registration order which one installs.
    if (hasCompiledInPayload()) {
        delete file;
        return fail(error, QStringLiteral("this installer already carries its own application; "
                                          "append bundles to kdsetup-stub only"));
    }
    QString problem;
    Trailer trailer;
    if (!parseTrailer(tail, end, &trailer, &problem)) {
        delete file;
        return fail(error, problem);
    }
    const uchar *resource = file->map(qint64(trailer.offset), qint64(trailer.length));
    if (!resource) {
        const QString reason = file->errorString();
        delete file;
        return fail(error, QStringLiteral("cannot map the appended bundle: %1").arg(reason));
    }
    // Summed through the mapping, before Qt gets to parse a single byte of it.
    if (crc32Of(resource, trailer.length) != trailer.crc) {
        delete file;
        return fail(error, QStringLiteral("the appended bundle is damaged (checksum mismatch)"));
    }
    if (!QResource::registerResource(resource)) {
        delete file;
        return fail(error, QStringLiteral("the appended bundle is not a valid resource"));
    }
    // From here on the file stays open even on failure, because the resource is already registered
    // and points into the mapping. The test against index 1 compares pointers, not text, which
    // works because path is taken from the same array.
    for (const char *path : kBundlePaths) {
        if (uninstaller && path != kBundlePaths[1])
            continue;
        if (!QFile::exists(QLatin1String(path)))
            return fail(error, QStringLiteral("the appended bundle lacks %1").arg(QLatin1String(path)));
    }
    return true;
}

QString KdAppendedBundle::ownExecutable()
{
    return KdSelf::executableFile();
}
