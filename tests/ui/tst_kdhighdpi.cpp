// The pages on a screen with twice the pixels (200 % scaling; 150 % uses the
// same images): the renderer draws the pages once at 1x and once at 2x, and
// the 2x picture is the 1x one with the detail of the @2x images, not the
// 1x picture blown up.
#include "kdtestprocesses.h"

#include <QDir>
#include <QImage>
#include <QRect>
#include <QVector>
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

// The best placement of `part`, wholly inside `whole`, with its top-left
// anywhere in `area`: the mean difference over the opaque pixels of `part`.
double bestMatchIn(const QImage &whole, const QImage &part, const QRect &area, QPoint *place = nullptr)
{
    QVector<QPoint> opaque;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (qAlpha(part.pixel(x, y)) == 255)
                opaque.append(QPoint(x, y));
        }
    }
    double best = 1e9;
    if (opaque.isEmpty())
        return best;
    const QRect places = area.intersected(QRect(0, 0, whole.width() - part.width() + 1, whole.height() - part.height() + 1));
    for (int top = places.top(); top <= places.bottom(); ++top) {
        for (int left = places.left(); left <= places.right(); ++left) {
            double sum = 0;
            for (const QPoint &at : opaque) {
                const QRgb p = part.pixel(at);
                const QRgb q = whole.pixel(left + at.x(), top + at.y());
                sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
                if (sum >= best * 3.0 * opaque.size())
                    break;
            }
            if (sum / (3.0 * opaque.size()) < best) {
                best = sum / (3.0 * opaque.size());
                if (place)
                    *place = QPoint(left, top);
            }
        }
    }
    return best;
}

// How far the picture at `at` is from `part` laid over the background
// there (the mean colour just around the part's rectangle), over the
// pixels `mask` covers: the edges, where a scaled-up image differs.
double compositeDifference(const QImage &whole, const QImage &part, const QPoint &at, const QImage &mask)
{
    double background[3] = {0, 0, 0};
    int ring = 0;
    const QRect box(at, part.size());
    for (int y = box.top() - 1; y <= box.bottom() + 1; ++y) {
        for (int x = box.left() - 1; x <= box.right() + 1; ++x) {
            if (box.contains(x, y) || !whole.rect().contains(x, y))
                continue;
            const QRgb p = whole.pixel(x, y);
            background[0] += qRed(p);
            background[1] += qGreen(p);
            background[2] += qBlue(p);
            ++ring;
        }
    }
    for (double &channel : background)
        channel /= qMax(ring, 1);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (qAlpha(mask.pixel(x, y)) == 0)
                continue;
            const QRgb p = part.pixel(x, y);
            const double a = qAlpha(p) / 255.0;
            const QRgb q = whole.pixel(at + QPoint(x, y));
            sum += qAbs(qRed(q) - (a * qRed(p) + (1 - a) * background[0]))
                   + qAbs(qGreen(q) - (a * qGreen(p) + (1 - a) * background[1]))
                   + qAbs(qBlue(q) - (a * qBlue(p) + (1 - a) * background[2]));
            ++count;
        }
    }
    return sum / (3.0 * qMax(count, 1));
}

// Pixels either image covers.
QImage unionMask(const QImage &a, const QImage &b)
{
    QImage mask(a.size(), QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            mask.setPixel(x, y, qMax(qAlpha(a.pixel(x, y)), qAlpha(b.pixel(x, y))) > 0 ? 0xffffffff : 0);
    }
    return mask;
}

QImage sourceImage(const QString &name)
{
    return QImage(QStringLiteral(KD_TEST_SOURCE_DIR "/resources/icon/") + name)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TstKdHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageAtDoubleDensity();
    void iconsAtDoubleDensity_data();
    void iconsAtDoubleDensity();

private:
    QTemporaryDir m_one;
    QTemporaryDir m_two;
};

void TstKdHighDpi::initTestCase()
{
    QVERIFY(m_one.isValid() && m_two.isValid());
    QVERIFY(render(m_one.path(), QStringLiteral("1")));
    QVERIFY(render(m_two.path(), QStringLiteral("2")));
}

void TstKdHighDpi::pageAtDoubleDensity()
{
    const QTemporaryDir &one = m_one;
    const QTemporaryDir &two = m_two;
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

// Icons drawn by buttons, check boxes and style sheets, not only plain
// pictures: at 2x each is its @2x file, not the 1x one pixel-doubled
// (which is what a button draws unless the application asks Qt for
// high-resolution pixmaps).
void TstKdHighDpi::iconsAtDoubleDensity_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QRect>("area");
    const QRect panel(0, 2 * 290, 1200, 2 * 160);
    QTest::newRow("close button") << "welcome-quick" << "close-button" << QRect(2 * 540, 0, 120, 80);
    QTest::newRow("minimise button") << "welcome-quick" << "minimize-button" << QRect(2 * 480, 0, 120, 80);
    QTest::newRow("custom-install arrow") << "welcome-quick" << "right-arrow" << panel;
    QTest::newRow("consent box, ticked") << "welcome-quick" << "protocol-right" << panel;
    QTest::newRow("consent box, unticked") << "welcome-quick-unticked" << "protocol" << panel;
    QTest::newRow("folder button") << "welcome-custom" << "file" << panel;
}

void TstKdHighDpi::iconsAtDoubleDensity()
{
    QFETCH(QString, page);
    QFETCH(QString, icon);
    QFETCH(QRect, area);
    const QImage dense = QImage(m_two.path() + QLatin1Char('/') + page + QStringLiteral(".png"))
                             .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(dense.size(), QSize(1200, 900));
    const QImage source2x = sourceImage(icon + QStringLiteral("@2x.png"));
    const QImage source1x = sourceImage(icon + QStringLiteral(".png"));
    QCOMPARE(source2x.size(), source1x.size() * 2);
    const QImage doubled = source1x.scaled(source2x.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // Found by its opaque pixels, then compared whole, edges included.
    QPoint at;
    const double found = bestMatchIn(dense, source2x, area, &at);
    QVERIFY2(found < 3, qPrintable(QString::number(found)));
    const QImage mask = unionMask(source2x, doubled);
    const double asDense = compositeDifference(dense, source2x, at, mask);
    const double asDoubled = compositeDifference(dense, doubled, at, mask);
    qInfo("%s: %.2f as @2x, %.2f as 1x doubled", qPrintable(icon), asDense, asDoubled);
    QVERIFY2(asDense < 12, qPrintable(QStringLiteral("%1 (pixel-doubled: %2)").arg(asDense).arg(asDoubled)));
    // A solid shape (the minimise bar) is the same either way.
    if (doubled != source2x)
        QVERIFY2(asDoubled > asDense * 1.5 + 2, qPrintable(QStringLiteral("%1 vs %2").arg(asDoubled).arg(asDense)));
}

QTEST_GUILESS_MAIN(TstKdHighDpi)
#include "tst_kdhighdpi.moc"
