/*
 * Matches a folder of replacement images against the PNG files bundled as Qt resources, and turns
 * it into resource items below "artwork/". The bundled set is read at run time and serves as the
 * specification: each image's name and pixel size must be met by a file in the folder. Sizes come
 * from the PNG header alone, so the image data is not decoded. Results reach the caller's item
 * list only after the whole folder has passed.
 */
#include "kdmakerartwork.h"

#include "kderror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>

namespace {

const char kBundledFolder[] = ":/icon";

bool isDoubleDensityName(const QString &name)
{
    return name.endsWith(QLatin1String("@2x.png"));
}

QString doubleDensityName(const QString &name)
{
    return name.left(name.size() - 4) + QStringLiteral("@2x.png");
}

bool hasSize(const QString &path, int width, int height, QString *problem)
{
    int w = 0;
    int h = 0;
    if (!KdMakerArtwork::pngSize(path, &w, &h, problem))
        return false;
    if (w == width && h == height)
        return true;
    *problem = QStringLiteral("is %1 x %2 pixels, must be %3 x %4").arg(w).arg(h).arg(width).arg(height);
    return false;
}

} // namespace

namespace KdMakerArtwork {

bool pngSize(const QString &path, int *width, int *height, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    // Signature, IHDR length and type, width, height (big-endian).
    const QByteArray head = file.read(24);
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The length is tested first, since a file shorter than 24 bytes would leave the fixed offsets
    // below without data.
    if (head.size() < 24 || !head.startsWith(signature) || head.mid(12, 4) != "IHDR") {
        *problem = QStringLiteral("not a PNG image");
        return false;
    }
    // The signature takes bytes 0 to 7, the chunk length 8 to 11 and the type 12 to 15, so the
    // width starts at 16 and the height at 20.
    const quint32 w = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 h = qFromBigEndian<quint32>(head.constData() + 20);
    // PNG limits both to 2^31 - 1, which is also what makes the casts to int below lossless.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
        *problem = QStringLiteral("a PNG image without a size");
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}

QVector<Image> bundledSet()
{
    QVector<Image> set;
    const QStringList names = QDir(QLatin1String(kBundledFolder)).entryList({QStringLiteral("*.png")}, QDir::Files,
                                                                          QDir::Name);
    for (const QString &name : names) {
        QString ignored;
        Image image;
        image.name = name;
        // An image whose header cannot be read is left out of the set, so no replacement for it is
        // demanded.
        if (!isDoubleDensityName(name)
            && pngSize(QLatin1String(kBundledFolder) + QLatin1Char('/') + name, &image.width, &image.height, &ignored))
            set.append(image);
    }
    return set;
}

bool collect(const QString &dir, QVector<KdInstallerMaker::Item> *items, QStringList *notes, QString *error)
{
    const QFileInfo folder(dir);
    if (!folder.isDir())
        return KdError::fail(error, QStringLiteral("--artwork: %1: not a folder").arg(dir));
    const QVector<Image> set = bundledSet();
    if (set.isEmpty())
        return KdError::fail(error, QStringLiteral("--artwork: this kdpack knows no bundled images to replace"));
    QSet<QString> known;
    // Filled separately from *items, so a refusal halfway through leaves the caller's list
    // unchanged.
    QVector<KdInstallerMaker::Item> found;
    for (const Image &image : set) {
        // Both names count as known before either file is looked at, so a present "@2x" file is
        // not reported as left over.
        known << image.name << doubleDensityName(image.name);
        const QString path = QDir(dir).filePath(image.name);
        QString problem;
        if (!QFileInfo(path).isFile())
            return KdError::fail(error, QStringLiteral("--artwork: %1: %2 is missing (%3 x %4 pixels)")
                                            .arg(dir, image.name).arg(image.width).arg(image.height));
        if (!hasSize(path, image.width, image.height, &problem))
            return KdError::fail(error, QStringLiteral("--artwork: %1: %2").arg(path, problem));
        found.append({QStringLiteral("artwork/") + image.name, path});
        const QString path2x = QDir(dir).filePath(doubleDensityName(image.name));
        // The double-density file is optional, but one that exists must fit: for a 32 x 32 image
        // it has to be 64 x 64.
        if (!QFileInfo::exists(path2x))
            continue;
        if (!hasSize(path2x, 2 * image.width, 2 * image.height, &problem))
            return KdError::fail(error, QStringLiteral("--artwork: %1: %2").arg(path2x, problem));
        found.append({QStringLiteral("artwork/") + doubleDensityName(image.name), path2x});
    }
    // Hidden files are listed too, while subfolders are not mentioned. Names compare with their
    // case, so "Logo.png" is reported when the set has "logo.png".
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!known.contains(name))
            notes->append(QStringLiteral("--artwork: %1 is no image of the installer; left out").arg(name));
    }
    *items += found;
    return true;
}

} // namespace KdMakerArtwork
