#include "kdartwork.h"
#include "kdtestlog.h"
#include "kdtestwidgets.h"
#include "mainwindow.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace KdTest;

namespace {

// What the eye sees on a white page, whatever the storage format
// (premultiplied storage rounds translucent colours differently).
QImage onWhite(const QImage &image)
{
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(0, 0, image);
    return page;
}

bool samePixels(const QPixmap &shown, const QImage &expected)
{
    return !shown.isNull() && shown.size() == expected.size()
           && onWhite(shown.toImage()) == onWhite(expected);
}

// A large opaque gradient, slow enough to decode that a request can arrive
// before it is ready.
QImage opaqueImage()
{
    QImage image(1200, 900, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
    }
    return image;
}

// Half-transparent pixels, fully transparent ones and opaque ones.
QImage translucentImage()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgba(200, 100, 50, 128));
    }
    image.setPixel(39, 29, qRgba(10, 20, 30, 255));
    return image;
}

class ImageFiles
{
public:
    ImageFiles()
    {
        opaque = write(QStringLiteral("opaque.png"), opaqueImage());
        translucent = write(QStringLiteral("translucent.png"), translucentImage());
        damaged = m_dir.filePath(QStringLiteral("damaged.png"));
        QFile file(damaged);
        if (file.open(QIODevice::WriteOnly))
            file.write("\x89PNG\r\n\x1a\nnot an image");
        missing = m_dir.filePath(QStringLiteral("missing.png"));
    }

    QString opaque;
    QString translucent;
    QString damaged;
    QString missing;

private:
    QString write(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        return image.save(path, "PNG") ? path : QString();
    }

    QTemporaryDir m_dir;
};

} // namespace

class TstKdArtwork : public QObject
{
    Q_OBJECT

private slots:
    // Each test sees the images come from its own preload, not the cache.
    void init() { QPixmapCache::clear(); }
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    // First: it needs a process that has not loaded Qt's image plugins yet.
    void pngImagesNeedNoImagePlugins();
    void bundledImagesLoadAsFromTheirFiles();
    void preloadedImagesKeepTheirPixels();
    void requestWaitsForAnImageStillDecoding();
    void unreadableImagesGiveNullPixmaps();
    void pathsNotPreloadedAreLoadedOnRequest();
    void windowAsksInPreloadOrder_data();
    void windowAsksInPreloadOrder();
};

namespace {

// Whether any of Qt's image-format plugins is mapped into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

// Asking Qt to detect a format loads every image plugin; the bundled PNGs
// are read without that.
void TstKdArtwork::pngImagesNeedNoImagePlugins()
{
    QVERIFY(!imagePluginLoaded());
    const QStringList paths = KdArtwork::bundledImages();
    KdArtwork::preload(paths);
    for (const QString &path : paths)
        QVERIFY2(!KdArtwork::pixmap(path).isNull(), qPrintable(path));
    QVERIFY(!imagePluginLoaded());
}

void TstKdArtwork::bundledImagesLoadAsFromTheirFiles()
{
    const QStringList paths = KdArtwork::bundledImages();
    KdArtwork::preload(paths);
    for (const QString &path : paths) {
        const QImage expected(path);
        QVERIFY2(!expected.isNull(), qPrintable(path));
        QVERIFY2(samePixels(KdArtwork::pixmap(path), expected), qPrintable(path));
        // The second request comes from the cache, unchanged.
        QVERIFY2(samePixels(KdArtwork::pixmap(path), expected), qPrintable(path));
    }
}

void TstKdArtwork::preloadedImagesKeepTheirPixels()
{
    ImageFiles files;
    QVERIFY(!files.opaque.isEmpty() && !files.translucent.isEmpty());
    KdArtwork::preload({files.translucent, files.opaque});

    const QPixmap translucent = KdArtwork::pixmap(files.translucent);
    QVERIFY(translucent.hasAlphaChannel());
    QVERIFY(samePixels(translucent, translucentImage()));
    const QImage stored = translucent.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(stored.pixel(30, 10)), 0);
    QCOMPARE(qAlpha(stored.pixel(5, 5)), 128);

    const QPixmap opaque = KdArtwork::pixmap(files.opaque);
    QVERIFY(!opaque.hasAlphaChannel());
    QVERIFY(samePixels(opaque, opaqueImage()));
}

void TstKdArtwork::requestWaitsForAnImageStillDecoding()
{
    ImageFiles files;
    QVERIFY(!files.opaque.isEmpty());
    // Several large images ahead of the one asked for at once.
    const QString copy1 = files.opaque + QStringLiteral(".1.png");
    const QString copy2 = files.opaque + QStringLiteral(".2.png");
    QVERIFY(QFile::copy(files.opaque, copy1));
    QVERIFY(QFile::copy(files.opaque, copy2));
    KdArtwork::preload({copy1, copy2, files.translucent});

    // A second list while the first is being decoded changes nothing.
    KdArtwork::preload({files.missing});

    QVERIFY(samePixels(KdArtwork::pixmap(files.translucent), translucentImage()));
    QVERIFY(samePixels(KdArtwork::pixmap(copy2), opaqueImage()));
    QVERIFY(samePixels(KdArtwork::pixmap(copy1), opaqueImage()));
}

void TstKdArtwork::unreadableImagesGiveNullPixmaps()
{
    ImageFiles files;
    KdArtwork::preload({files.damaged, files.missing});
    QVERIFY(KdArtwork::pixmap(files.damaged).isNull());
    QVERIFY(KdArtwork::pixmap(files.missing).isNull());

    // A failure is not cached: the file written later is shown.
    QVERIFY(opaqueImage().save(files.missing, "PNG"));
    QVERIFY(samePixels(KdArtwork::pixmap(files.missing), opaqueImage()));
}

void TstKdArtwork::pathsNotPreloadedAreLoadedOnRequest()
{
    ImageFiles files;
    QVERIFY(samePixels(KdArtwork::pixmap(files.translucent), translucentImage()));
    QVERIFY(KdArtwork::pixmap(QString()).isNull());
}

namespace {

// The images the log names as asked for out of the preload list's order.
QStringList askedOutOfOrder(const QStringList &log)
{
    static const QRegularExpression line(QStringLiteral("out of preload order: \"([^\"]*)\""));
    QStringList paths;
    for (const QString &text : log) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            paths << match.captured(1);
    }
    return paths;
}

QStringList moved(QStringList paths, const QString &path, const QString &after)
{
    paths.removeOne(path);
    paths.insert(after.isEmpty() ? 0 : paths.indexOf(after) + 1, path);
    return paths;
}

} // namespace

// The bundled list follows the order in which the window asks for the
// images, to its first painted frame; a list that does not is caught.
void TstKdArtwork::windowAsksInPreloadOrder_data()
{
    const QString bg = QStringLiteral(":/icon/bg.png");
    const QString success = QStringLiteral(":/icon/setup-success.png");
    const QStringList bundled = KdArtwork::bundledImages();

    QTest::addColumn<QStringList>("preloaded");
    QTest::addColumn<QStringList>("outOfOrder");
    QTest::newRow("bundled list") << bundled << QStringList();
    QTest::newRow("result icon behind the background")
        << moved(bundled, success, bg) << QStringList{success};
    QTest::newRow("background first") << moved(bundled, bg, QString())
                                      << QStringList(bundled.mid(0, bundled.indexOf(bg)));
}

void TstKdArtwork::windowAsksInPreloadOrder()
{
    QFETCH(QStringList, preloaded);
    QFETCH(QStringList, outOfOrder);
    QStringList log;
    {
        KdTest::LogCapture capture;
        KdArtwork::preload(preloaded);
        MainWindow window;
        QVERIFY(KdTest::showAndWait(&window));
        QVERIFY(!window.grab().isNull());
        log = capture.lines();
    }
    QCOMPARE(askedOutOfOrder(log), outOfOrder);

    // Whatever the window did not ask for, so the next preload starts afresh.
    for (const QString &path : preloaded)
        KdArtwork::pixmap(path);
}

QTEST_MAIN(TstKdArtwork)
#include "tst_kdartwork.moc"
