// The pages on a screen with twice the pixels (200 % scaling; 150 % uses the
// same images): the renderer draws the pages once at 1x and once at 2x, and
// the 2x picture is the 1x one with the detail of the @2x images, not the
// 1x picture blown up.
#include "kdtestprocesses.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString renderer()
{
    return QStringLiteral(KD_TEST_BINARY_DIR "/tools/render/kdrender");
}

bool render(const QString &dir, const QString &scale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    return KdTest::runProcess({renderer(), dir}, env, 120000).exitCode == 0;
}

// Mean absolute difference per channel, 0..255.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Where `part` sits inside `whole` near `guess` (opaque pixels of `part`
// compared), and how far its best placement is from a perfect match.
double bestMatch(const QImage &whole, const QImage &part, const QPoint &guess, int reach)
{
    double best = 1e9;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            double sum = 0;
            int count = 0;
            for (int y = 0; y < part.height(); y += 2) {
                for (int x = 0; x < part.width(); x += 2) {
                    const QRgb p = part.pixel(x, y);
                    const QPoint at = guess + QPoint(dx + x, dy + y);
                    if (qAlpha(p) != 255 || !whole.rect().contains(at))
                        continue;
                    const QRgb q = whole.pixel(at);
                    sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
                    ++count;
                }
            }
            if (count > 0)
                best = qMin(best, sum / (3.0 * count));
        }
    }
    return best;
}

} // namespace

class TstKdHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void pageAtDoubleDensity();
};

void TstKdHighDpi::pageAtDoubleDensity()
{
    QTemporaryDir one;
    QTemporaryDir two;
    QVERIFY(one.isValid() && two.isValid());
    QVERIFY(render(one.path(), QStringLiteral("1")));
    QVERIFY(render(two.path(), QStringLiteral("2")));
    const QString name = QStringLiteral("/welcome-quick.png");
    const QImage single = QImage(one.path() + name).convertToFormat(QImage::Format_RGB32);
    const QImage dense = QImage(two.path() + name).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(single.size(), QSize(600, 450));
    QCOMPARE(dense.size(), QSize(1200, 900));

    // The same page: the 1x picture scaled up is close to the 2x one.
    const QImage blownUp = single.scaled(dense.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double overall = meanDifference(blownUp, dense);
    QVERIFY2(overall < 6, qPrintable(QString::number(overall)));

    // The logo is the @2x image, pixel for pixel, and not the 1x one scaled.
    const QImage logo2x(QStringLiteral(KD_TEST_SOURCE_DIR "/resources/icon/logo-normal@2x.png"));
    const QImage logo1x(QStringLiteral(KD_TEST_SOURCE_DIR "/resources/icon/logo-normal.png"));
    QCOMPARE(logo2x.size(), logo1x.size() * 2);
    // Centred horizontally, 40 + 50 pixels down plus the layout's margins.
    const QPoint guess((1200 - logo2x.width()) / 2, 2 * (40 + 50 + 9));
    const double asDense = bestMatch(dense, logo2x, guess, 24);
    const QImage logoBlownUp = logo1x.scaled(logo2x.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double asBlownUp = bestMatch(dense, logoBlownUp, guess, 24);
    QVERIFY2(asDense < 0.5, qPrintable(QString::number(asDense)));
    QVERIFY2(asBlownUp > asDense + 1, qPrintable(QStringLiteral("%1 vs %2").arg(asBlownUp).arg(asDense)));
}

QTEST_GUILESS_MAIN(TstKdHighDpi)
#include "tst_kdhighdpi.moc"
