#ifndef KDMAKERARTWORK_H
#define KDMAKERARTWORK_H

#include "kdinstallermaker.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The maker's own images for a made installer and its uninstaller
// ("kdpack make --artwork DIR"): one PNG for every image the installer
// bundles, with the bundled image's file name and pixel size, and
// optionally its "@2x" version at exactly twice that size. They go into the
// bundle below ":/artwork/", where the window looks first.
namespace KdMakerArtwork {

struct Image
{
    QString name;  // "logo-normal.png"
    int width = 0;
    int height = 0;
};

// The images the installer bundles (":/icon/*.png" of the linked stub
// resources, without their "@2x" versions), sorted by name.
QVector<Image> bundledSet();

// The pixel size in a PNG file's header; false with *problem otherwise.
bool pngSize(const QString &path, int *width, int *height, QString *problem);

// Checks `dir` against the bundled set and appends its images to *items.
// False with *error naming the first image that is missing, no PNG, or of
// another size. Files that are none of the set are named in *notes: they
// would be left out without a word.
bool collect(const QString &dir, QVector<KdInstallerMaker::Item> *items, QStringList *notes, QString *error);

} // namespace KdMakerArtwork

#endif // KDMAKERARTWORK_H
