#include "kdartwork.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmapCache>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <private/qicon_p.h>

#include <utility>

namespace {

bool hasTranslucentPixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

// The pixel format a raster pixmap keeps, reached without copying where
// possible, so the GUI thread's conversion is only a hand-over: opaque images
// lose their alpha channel (drawn as plain copies), the others are
// premultiplied.
QImage displayReady(QImage image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    if (image.format() != QImage::Format_ARGB32)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    if (!hasTranslucentPixels(image)) {
        // Every alpha byte is 0xff, which is how RGB32 stores its pixels.
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// "name@2x.png" holds two device pixels per logical one.
qreal densityOfName(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QStringRef suffix = path.leftRef(dot < 0 ? path.size() : dot).right(3);
    if (suffix.size() == 3 && suffix.at(0) == QLatin1Char('@') && suffix.at(2) == QLatin1Char('x')
        && suffix.at(1) >= QLatin1Char('2') && suffix.at(1) <= QLatin1Char('9'))
        return suffix.at(1).unicode() - '0';
    return 1.0;
}

QImage readImageAsIs(const QString &path)
{
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return QImageReader(path).read();
}

// A PNG is read by Qt's built-in reader, which asking Qt to detect the
// format would only reach after loading every image plugin; anything else,
// or a PNG that does not read, the way Qt reads any image. An "@2x" image
// is drawn at half its pixel size.
QImage readImage(const QString &path)
{
    QImage image = readImageAsIs(path);
    image.setDevicePixelRatio(densityOfName(path));
    return image;
}

// Decodes its list in order and keeps each image until the GUI thread takes
// it. The list follows the order in which the window asks for the images, so
// the GUI thread never waits behind an image it does not need yet; a request
// that skips an image still pending is logged, to show where the two part.
class ArtworkLoader : public QThread
{
public:
    ArtworkLoader(const QStringList &paths, QObject *parent)
        : QThread(parent)
        , m_paths(paths)
    {
        for (const QString &path : paths)
            m_pending.insert(path);
    }

    ~ArtworkLoader() override { wait(); }

    bool isPending(const QString &path)
    {
        QMutexLocker locker(&m_mutex);
        return m_pending.contains(path);
    }

    bool hasPending()
    {
        QMutexLocker locker(&m_mutex);
        return !m_pending.isEmpty();
    }

    // Blocks until `path` is decoded; a null image when it was not preloaded
    // or could not be read.
    QImage take(const QString &path)
    {
        QMutexLocker locker(&m_mutex);
        if (!m_pending.contains(path))
            return QImage();
        const QString expected = firstPending();
        if (expected != path)
            qDebug() << "artwork asked out of preload order:" << path << "before" << expected;
        while (!m_images.contains(path))
            m_decoded.wait(&m_mutex);
        m_pending.remove(path);
        return m_images.take(path);
    }

protected:
    void run() override
    {
        for (const QString &path : m_paths) {
            QImage image = displayReady(readImage(path));
            QMutexLocker locker(&m_mutex);
            m_images.insert(path, std::move(image));
            m_decoded.wakeAll();
        }
    }

private:
    // Called with the mutex held.
    QString firstPending() const
    {
        for (const QString &path : m_paths) {
            if (m_pending.contains(path))
                return path;
        }
        return QString();
    }

    const QStringList m_paths;
    QMutex m_mutex;
    QWaitCondition m_decoded;
    QSet<QString> m_pending;
    QHash<QString, QImage> m_images;
};

// Owned by the application object, so the helper is waited for before the
// application goes.
QPointer<ArtworkLoader> g_loader;

QString cacheKey(const QString &path)
{
    return QStringLiteral("kdartwork:") + path;
}

} // namespace

namespace KdArtwork {

void useHighDpiImages()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

QStringList bundledImages()
{
    // The order in which the window asks for them: its constructor, the
    // welcome page's panels, title bar and logo, the progress page, the
    // result page, the progress page's disabled close button; then the
    // background, which only painting needs. Change it with the window.
    return {
        QStringLiteral(":/icon/file.png"),
        QStringLiteral(":/icon/right-arrow.png"),
        QStringLiteral(":/icon/close-button.png"),
        QStringLiteral(":/icon/minimize-button.png"),
        QStringLiteral(":/icon/logo-normal.png"),
        QStringLiteral(":/icon/setup-progress.png"),
        QStringLiteral(":/icon/logo-small.png"),
        QStringLiteral(":/icon/setup-success.png"),
        QStringLiteral(":/icon/close-button-disabled.png"),
        QStringLiteral(":/icon/bg.png"),
        // Shown later.
        QStringLiteral(":/icon/right-arrow-click.png"),
        QStringLiteral(":/icon/file-selected.png"),
        QStringLiteral(":/icon/setup-fail.png"),
    };
}

QString source(const QString &path)
{
    static const QString bundled = QStringLiteral(":/icon/");
    if (!path.startsWith(bundled))
        return path;
    const QString maker = QStringLiteral(":/artwork/") + path.mid(bundled.size());
    return QFile::exists(maker) ? maker : path;
}

QString pathForScreen(const QString &requested)
{
    const QString path = source(requested);
    const qreal ratio = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                            ? qApp->devicePixelRatio()
                            : 1.0;
    if (ratio <= 1.0)
        return path;
    return qt_findAtNxFile(path, ratio);
}

void preload(const QStringList &paths)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || paths.isEmpty())
        return;
    QStringList screenPaths;
    for (const QString &path : paths)
        screenPaths.append(pathForScreen(path));
    if (g_loader) {
        if (g_loader->hasPending())
            return;
        delete g_loader;
    }
    g_loader = new ArtworkLoader(screenPaths, app);
    g_loader->start();
}

QPixmap pixmap(const QString &requestedPath)
{
    const QString path = pathForScreen(requestedPath);
    const QString key = cacheKey(path);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    if (g_loader && g_loader->isPending(path))
        result = QPixmap::fromImage(g_loader->take(path), Qt::NoOpaqueDetection);
    if (result.isNull())
        result = QPixmap::fromImage(readImage(path));
    if (!result.isNull())
        QPixmapCache::insert(key, result);
    return result;
}

} // namespace KdArtwork
