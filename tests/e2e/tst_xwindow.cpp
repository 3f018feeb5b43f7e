// The installer on a real X server: started plainly, it must show the
// welcome page in a 600 x 450 window, scaled with the display's resolution
// (twice the pixels at 192 dpi) from the first frame.
#include "kdtestinstaller.h"
#include "kdtestsandbox.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace KdTest;

namespace {

const char *const kGrabFlag = "--grab";

// Child mode: save a screenshot of the whole X screen.
int grabScreen(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 3;
}

// The bounding box of the pixels that differ from the (black) root window.
QRect paintedArea(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) != 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int countNear(const QImage &image, const QRect &area, QColor colour, int tolerance)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestXWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void showsWelcomePage_data();
    void showsWelcomePage();

private:
    QProcess m_xserver;
};

void TestXWindow::cleanup()
{
    m_xserver.kill();
    m_xserver.waitForFinished();
}

void TestXWindow::showsWelcomePage_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("scale");
    QTest::newRow("100 %") << 96 << 1;
    QTest::newRow("200 %") << 192 << 2;
}

void TestXWindow::showsWelcomePage()
{
    QFETCH(int, dpi);
    QFETCH(int, scale);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");

    // -displayfd picks a free display and tells its number once it is ready.
    m_xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1600x1200x24"), QStringLiteral("-dpi"),
                                             QString::number(dpi), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
    QVERIFY(m_xserver.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_xserver.canReadLine(), 20000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(m_xserver.readLine()).trimmed();

    Sandbox box;
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QProcess installer;
    installer.setProcessEnvironment(env);
    installer.start(installerPath(), QStringList());
    QVERIFY(installer.waitForStarted());

    const QString shot = box.path() + QStringLiteral("/screen.png");
    QImage image;
    QRect area;
    const QSize expected = QSize(600, 450) * scale;
    for (int attempt = 0; attempt < 100 && area.size() != expected; ++attempt) {
        QTest::qWait(200);
        QProcess grabber;
        grabber.setProcessEnvironment(env);
        grabber.start(QCoreApplication::applicationFilePath(), {QLatin1String(kGrabFlag), shot});
        QVERIFY(grabber.waitForFinished(20000));
        QCOMPARE(grabber.exitCode(), 0);
        QVERIFY(image.load(shot));
        image = image.convertToFormat(QImage::Format_RGB32);
        area = paintedArea(image);
    }
    installer.kill();
    installer.waitForFinished();

    QCOMPARE(area.size(), expected);
    // The page frame is one grey pixel wide.
    QCOMPARE(image.pixelColor(area.topLeft()), QColor(0x80, 0x80, 0x80));
    QCOMPARE(image.pixelColor(area.bottomRight()), QColor(0x80, 0x80, 0x80));
    // The welcome page's one-click button is the orange of primary buttons,
    // in the lower part of the page.
    const QRect lower(area.left(), area.top() + 290 * scale, area.width(), 160 * scale);
    const int orange = countNear(image, lower, QColor(255, 87, 34), 8);
    QVERIFY2(orange > 2000 * scale * scale, qPrintable(QStringLiteral("orange pixels: %1").arg(orange)));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], kGrabFlag) == 0)
        return grabScreen(argc, argv);
    QCoreApplication app(argc, argv);
    TestXWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xwindow.moc"
