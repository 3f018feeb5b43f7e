#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// The bundled images the pages show. Decoding them is a large part of
// building the first frame, and independent of the window:
// preload() decodes them on a helper thread while the GUI thread builds the
// pages, and pixmap() hands each one over, waiting only for an image that is
// not ready yet.
namespace KdArtwork {

// Before the application object: the window scales with the screen's
// resolution (150 %, 200 %) from its first frame, and icons, style-sheet
// images and pixmaps are drawn from the "@2x" files there, not scaled up
// from the 1x ones.
void useHighDpiImages();

// Every image the pages load, in the order the window first needs them.
QStringList bundledImages();

// Starts decoding `paths` on a helper thread; for the GUI thread, once an
// application object exists. PNG files are read by Qt's own PNG reader
// directly. A second call while images of the first are still pending does
// nothing. The helper ends with the application object.
void preload(const QStringList &paths);

// Where the image the pages know as `path` (":/icon/<name>") comes from:
// the maker's image of that name (":/artwork/<name>", appended by
// "kdpack make --artwork") when the program carries one, else `path`.
// The maker's image brings its own "@2x" file or none: a bundled "@2x"
// never stands in for it.
QString source(const QString &path);

// The file drawn for `path` (after source()) on this application's screens: "name@2x.png"
// beside "name.png" where the screens have more than one device pixel per
// logical pixel and that file exists, else `path`.
QString pathForScreen(const QString &path);

// The image at `path` (in pathForScreen's version) as a pixmap: the preloaded one when `path` was
// preloaded (waiting for it if it is still being decoded), else loaded now.
// Cached afterwards; GUI thread only.
QPixmap pixmap(const QString &path);

} // namespace KdArtwork
