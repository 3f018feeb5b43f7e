// kdartwork: draws the installer's images (and the demo product's mark).
//
//   kdartwork <icon dir> [<mark.png>]
//
// Every image is painted from code so the artwork can be regenerated and
// changed without third-party files. The generated PNGs are committed; run
// the CMake target "artwork" to redraw them into the source tree.

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QVector>

#include <png.h>

#include <cstdio>
#include <functional>

namespace {

// Several painters below repeat these values as plain numbers so they can add an alpha: 255, 87,
// 34 is Orange in the dawn glow, the accent line and the badge halo, and 255, 137, 95 is
// OrangeLight at the right end of the accent line. A change of colour here has to be carried over
// to them by hand.
const QColor Orange(255, 87, 34);
const QColor OrangeLight(0xff, 0x89, 0x5f);
const QColor OrangeDeep(230, 74, 25);
const QColor OrangePale(0xff, 0xd0, 0xbf);
const QColor DarkText(13, 21, 45);
const QColor Caption(0x73, 0x78, 0x85);
const QColor SuccessGreen(34, 181, 115);
const QColor FailRed(229, 72, 77);
const QColor Amber(255, 176, 32);

// The band behind the white headline texts; below it the pages put dark
// text on a light ground.
constexpr int HeroHeight = 290;

using Painter = std::function<void(QPainter &, const QSize &)>;
using MarkPainter = std::function<void(QPainter &, const QRectF &)>;

// One file to draw. The size is in logical pixels and is handed to the painter unchanged, while
// render() multiplies it for the denser copy. Some painters ignore the size and draw at fixed
// coordinates, so changing a size in a table does not rescale those images.
struct Artwork
{
    QString fileName;
    QSize size;
    Painter paint;
};

// A small deterministic generator so the decoration is identical on every run.
class Scatter
{
public:
    explicit Scatter(quint32 seed) : m_state(seed) {}
    qreal next()
    {
        // The unsigned 32-bit arithmetic wraps round by definition, so one seed gives the same
        // sequence on every platform.
        m_state = m_state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones of such a generator, and divides the
        // remaining 24 by 2^24. The result is at least 0 and always below 1: a state of 0x80000000
        // gives 8388608 / 16777216 = 0.5.
        return qreal(m_state >> 8) / qreal(1u << 24);
    }
    qreal between(qreal low, qreal high) { return low + (high - low) * next(); }

private:
    quint32 m_state;
};

// The size is set in pixels, not points, so the screen's DPI has no influence on the images. If
// DejaVu Sans is not installed, Qt substitutes another font without an error, and redrawn logos
// then look different. Without hinting the glyphs keep their proportions when the painter is
// scaled by two.
QFont brandFont(qreal pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPen roundPen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An arched doorway: the product's "hall of light".
QPainterPath archPath(const QRectF &rect)
{
    const qreal radius = rect.width() / 2;
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + radius);
    // The arc lies in a square as wide as the doorway. It starts at 180 degrees, the left side,
    // and the negative sweep takes it clockwise over the top to the right side. A 30 x 42 doorway
    // gets a radius of 15 and straight legs of 27; the height must be at least half the width. The
    // path stays open at the bottom, so a stroke draws no threshold.
    path.arcTo(QRectF(rect.left(), rect.top(), rect.width(), rect.width()), 180, -180);
    path.lineTo(rect.right(), rect.bottom());
    return path;
}

// The brand mark: an orange tile with a white arch and the light inside it.
void paintMark(QPainter &p, const QRectF &tile)
{
    // The mark is laid out on a grid of 64 units across, so one drawing serves every size: a 48
    // pixel tile has a unit of 0.75 and corners of 10.5 pixels. The unit comes from the width
    // alone, so the tile is expected to be square.
    const qreal unit = tile.width() / 64;
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, OrangeLight);
    fill.setColorAt(0.55, Orange);
    fill.setColorAt(1, OrangeDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 14 * unit, 14 * unit);

    const QRectF arch(tile.left() + 17 * unit, tile.top() + 11 * unit, 30 * unit, 42 * unit);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::white, 4.5 * unit));
    p.drawPath(archPath(arch));

    // A four-pointed spark of light standing in the doorway.
    const QPointF spark(arch.center().x(), arch.top() + 22 * unit);
    QRadialGradient glow(spark, 12 * unit);
    glow.setColorAt(0, QColor(255, 255, 255, 150));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(spark, 12 * unit, 12 * unit);
    const qreal reach = 9 * unit;
    // The curves' control points lie only 2.2 units from the centre on each axis while the tips
    // are 9 units out. That pulls the sides inwards and makes a spark; a larger waist would swell
    // it towards a diamond.
    const qreal waist = 2.2 * unit;
    QPainterPath star;
    star.moveTo(spark + QPointF(0, -reach));
    star.quadTo(spark + QPointF(waist, -waist), spark + QPointF(reach, 0));
    star.quadTo(spark + QPointF(waist, waist), spark + QPointF(0, reach));
    star.quadTo(spark + QPointF(-waist, waist), spark + QPointF(-reach, 0));
    star.quadTo(spark + QPointF(-waist, -waist), spark + QPointF(0, -reach));
    p.setBrush(Qt::white);
    p.drawPath(star);
}

// The mark of an installer that carries no brand of its own: an orange tile
// with a parcel and the arrow that lays it down, nothing of any product.
void paintNeutralMark(QPainter &p, const QRectF &tile)
{
    const qreal unit = tile.width() / 64;
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, OrangeLight);
    fill.setColorAt(1, OrangeDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 14 * unit, 14 * unit);

    const QPointF at = tile.topLeft();
    // Maps the 64-unit grid to the tile's position, so the coordinates below can be read as if the
    // tile were 64 x 64 at the origin.
    const auto point = [&](qreal x, qreal y) { return at + QPointF(x * unit, y * unit); };
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::white, 4 * unit));
    // The six corners outline the parcel as a cube seen from above. The polyline and the line that
    // follow meet at (32, 38) and form its inner edges. The arrow ends at y = 19, just above the
    // parcel's rear corner at y = 22.
    p.drawPolygon(QPolygonF({point(14, 30), point(32, 22), point(50, 30), point(50, 48), point(32, 56), point(14, 48)}));
    p.drawPolyline(QPolygonF({point(14, 30), point(32, 38), point(50, 30)}));
    p.drawLine(point(32, 38), point(32, 56));
    p.drawLine(point(32, 6), point(32, 18));
    p.drawPolyline(QPolygonF({point(26, 13), point(32, 19), point(38, 13)}));
}

// The largest font, up to maxPixelSize, whose text fits the given width.
QFont fittingFont(const QString &text, qreal maxPixelSize, qreal width)
{
    qreal pixelSize = maxPixelSize;
    // Measures with the same bold font that is returned and goes down one pixel at a time. At 6
    // pixels the search ends even if the text is still too wide, so a very narrow space can be
    // overrun.
    while (pixelSize > 6 && QFontMetricsF(brandFont(pixelSize, true)).horizontalAdvance(text) > width)
        pixelSize -= 1;
    return brandFont(pixelSize, true);
}

void paintLogo(QPainter &p, const QSize &size, qreal textPixelSize)
{
    // With the 367 x 78 logo the tile is 65.52 pixels wide and starts 6.24 from the top. The text
    // begins at 82.68, which leaves it 282.32 pixels after the margin of 2.
    const qreal tileSize = size.height() * 0.84;
    const qreal top = (size.height() - tileSize) / 2;
    paintMark(p, QRectF(1, top, tileSize, tileSize));

    const QString name = QStringLiteral("Lumenhall");
    const qreal textLeft = tileSize + size.height() * 0.22;
    const QFont font = fittingFont(name, textPixelSize, size.width() - textLeft - 2);
    const QFontMetricsF metrics(font);
    // Centres the capitals, not the whole line box. With a cap height of 36 in a 78 pixel image
    // the baseline is at 57, and the capitals fill 21 to 57 with 21 pixels free above and below.
    const qreal baseline = (size.height() + metrics.capHeight()) / 2;
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 70));
    // The shadow has to be drawn before the white text that covers it. Its offset grows with the
    // logo: 2.45 pixels at a height of 78, 1.2 at 28.
    p.drawText(QPointF(textLeft, baseline + size.height() / 40.0 + 0.5), name);
    p.setPen(Qt::white);
    p.drawText(QPointF(textLeft, baseline), name);
}

void paintHeroSky(QPainter &p, const QSize &size)
{
    // The sky is filled 6 pixels past the band because the light ground begins with a curve, not a
    // straight line: at the left edge it starts at 292. Without the surplus, transparent pixels
    // would show between the two. The ground is painted later and covers what is too much.
    const QRectF hero(0, 0, size.width(), HeroHeight + 6);
    QLinearGradient sky(0, 0, size.width(), HeroHeight);
    sky.setColorAt(0, QColor(20, 25, 56));
    sky.setColorAt(0.6, QColor(46, 33, 84));
    sky.setColorAt(1, QColor(86, 36, 78));
    p.fillRect(hero, sky);

    QRadialGradient dawn(QPointF(430, HeroHeight + 20), 340);
    dawn.setColorAt(0, QColor(255, 87, 34, 170));
    dawn.setColorAt(0.45, QColor(255, 87, 34, 60));
    dawn.setColorAt(1, QColor(255, 87, 34, 0));
    p.fillRect(hero, dawn);

    QRadialGradient cool(QPointF(60, 20), 260);
    cool.setColorAt(0, QColor(61, 90, 254, 70));
    cool.setColorAt(1, QColor(61, 90, 254, 0));
    p.fillRect(hero, cool);
}

void paintHeroRays(QPainter &p)
{
    // The same point as the centre of the dawn glow in paintHeroSky(), 20 pixels below the band,
    // so the rays seem to come out of the glow. Move both together.
    const QPointF source(430, HeroHeight + 20);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // The seven rays run from -165 to -33 degrees in steps of 22. With y pointing down,
        // negative angles point upwards and -90 is straight up.
        const qreal angle = -165 + i * 22.0;
        QPainterPath ray;
        ray.moveTo(source);
        QTransform turn;
        // Translating first and rotating second means that a mapped point is turned about the
        // origin and then moved to the source. In the other order the source itself would swing
        // round the image's corner. Each ray is a wedge 36 pixels wide at a distance of 700.
        turn.translate(source.x(), source.y());
        turn.rotate(angle);
        ray.lineTo(turn.map(QPointF(700, -18)));
        ray.lineTo(turn.map(QPointF(700, 18)));
        ray.closeSubpath();
        p.setBrush(QColor(255, 255, 255, i % 2 ? 5 : 8));
        p.drawPath(ray);
    }
}

void paintHeroBokeh(QPainter &p, const QSize &size)
{
    // The fixed seed keeps the dots in place on every run. Each dot takes its values from one
    // shared sequence, so an additional draw inside the loop changes all the dots after it.
    Scatter scatter(0x4c756du);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 46; ++i) {
        const QPointF centre(scatter.between(0, size.width()), scatter.between(8, HeroHeight - 10));
        // Every fifth dot may have a radius of up to 16, the others stay below 4.5. Dots over 5
        // get an alpha between 10 and 26, smaller ones between 40 and 110, so that the large discs
        // do not outshine the rest.
        const qreal radius = scatter.between(1.2, i % 5 == 0 ? 16 : 4.5);
        const int alpha = int(scatter.between(radius > 5 ? 10 : 40, radius > 5 ? 26 : 110));
        p.setBrush(QColor(255, 255, 255, alpha));
        p.drawEllipse(centre, radius, radius);
    }
}

// A faint colonnade along the horizon of the band.
void paintHeroColonnade(QPainter &p, const QSize &size)
{
    p.setBrush(Qt::NoBrush);
    const int count = 9;
    const qreal pitch = qreal(size.width()) / count;
    for (int i = 0; i < count; ++i) {
        // For a 600 pixel image the pitch is 66.67, an arch is 41.33 wide and 12.67 pixels remain
        // free on each side of it. The arches stand on y = 290, and their alpha repeats as 20, 24,
        // 28.
        const qreal width = pitch * 0.62;
        const QRectF arch(i * pitch + (pitch - width) / 2, HeroHeight - 112, width, 112);
        p.setPen(QPen(QColor(255, 255, 255, 20 + 4 * (i % 3)), 1.5));
        p.drawPath(archPath(arch));
    }
}

void paintLightGround(QPainter &p, const QSize &size)
{
    QPainterPath ground;
    ground.moveTo(0, HeroHeight + 2);
    ground.cubicTo(180, HeroHeight - 6, 400, HeroHeight + 8, size.width(), HeroHeight - 1);
    ground.lineTo(size.width(), size.height());
    ground.lineTo(0, size.height());
    ground.closeSubpath();
    QLinearGradient white(0, HeroHeight, 0, size.height());
    white.setColorAt(0, QColor(255, 255, 255));
    white.setColorAt(1, QColor(246, 247, 250));
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawPath(ground);

    QLinearGradient accent(0, 0, size.width(), 0);
    accent.setColorAt(0, QColor(255, 87, 34, 0));
    accent.setColorAt(0.7, QColor(255, 87, 34, 220));
    accent.setColorAt(1, QColor(255, 137, 95, 120));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(accent), 2));
    QPainterPath edge;
    edge.moveTo(0, HeroHeight + 2);
    // This must stay the same curve as the top edge of the ground above, or the accent line
    // separates from the edge it traces. It is a path of its own because stroking the closed
    // ground would also draw a line round the sides and the bottom.
    edge.cubicTo(180, HeroHeight - 6, 400, HeroHeight + 8, size.width(), HeroHeight - 1);
    p.drawPath(edge);
}

void paintBackground(QPainter &p, const QSize &size)
{
    // The order is the stacking order. The ground comes last because it covers the lower ends of
    // the sky, the rays and the arches.
    paintHeroSky(p, size);
    paintHeroRays(p);
    paintHeroBokeh(p, size);
    paintHeroColonnade(p, size);
    paintLightGround(p, size);
}

void paintCross(QPainter &p, const QColor &color)
{
    p.setPen(roundPen(color, 1.6));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void paintCheckBox(QPainter &p, bool checked)
{
    // The half-pixel coordinates place the 1 pixel border, which is centred on its path, exactly
    // on whole pixels: the left side covers 1 to 2 and the right side 14 to 15. Whole numbers
    // would blur it over two pixels.
    const QRectF box(1.5, 1.5, 13, 13);
    p.setPen(QPen(checked ? Orange : QColor(184, 188, 198), 1));
    p.setBrush(checked ? Orange : Qt::white);
    p.drawRoundedRect(box, 3, 3);
    if (checked) {
        p.setPen(roundPen(Qt::white, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.6, 5.4)}));
    }
}

void paintChevron(QPainter &p, const QColor &color)
{
    p.setPen(roundPen(color, 1.5));
    // The tip at x = 5 plus half the pen's width reaches 5.75, just inside the 6 pixel wide image.
    // A thicker pen would be cut off.
    p.drawPolyline(QPolygonF({QPointF(1, 1), QPointF(5, 5.5), QPointF(1, 10)}));
}

void paintFolder(QPainter &p, const QColor &line, const QColor &fill)
{
    QPainterPath folder;
    folder.moveTo(1.5, 3);
    folder.lineTo(7.5, 3);
    folder.lineTo(9.5, 5);
    folder.lineTo(18.5, 5);
    folder.lineTo(18.5, 16);
    folder.lineTo(1.5, 16);
    folder.closeSubpath();
    p.setPen(roundPen(line, 1.5));
    p.setBrush(fill);
    p.drawPath(folder);
    p.drawLine(QPointF(1.5, 7.5), QPointF(18.5, 7.5));
}

void paintProgressCard(QPainter &p, const QRectF &card, const MarkPainter &mark)
{
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(card, 12, 12);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, i == 0 ? 170 : 90));
        p.drawEllipse(QPointF(card.left() + 16 + i * 11, card.top() + 14), 3.2, 3.2);
    }
    mark(p, QRectF(card.left() + 20, card.top() + 34, 58, 58));

    const qreal barLeft = card.left() + 94;
    // For the 210 pixel wide card at x = 6 the bars start at 100 and are 98 long, ending 18 before
    // the card's right side. The first fraction fills 90.16 of that.
    const qreal barWidth = card.right() - 18 - barLeft;
    const qreal fractions[] = {0.92, 0.64, 0.38};
    for (int i = 0; i < 3; ++i) {
        const QRectF track(barLeft, card.top() + 40 + i * 19, barWidth, 8);
        p.setBrush(QColor(255, 255, 255, 50));
        p.drawRoundedRect(track, 4, 4);
        p.setBrush(i == 0 ? Orange : OrangeLight);
        p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fractions[i], track.height())), 4, 4);
    }
    const QRectF main(card.left() + 20, card.bottom() - 30, card.width() - 40, 12);
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawRoundedRect(main, 6, 6);
    p.setBrush(OrangeLight);
    p.drawRoundedRect(QRectF(main.topLeft(), QSizeF(main.width() * 0.58, main.height())), 6, 6);
}

void paintDownloadBadge(QPainter &p, const QPointF &centre, qreal radius)
{
    QRadialGradient halo(centre, radius * 1.6);
    // The first stop lies at 0.55 of the halo, which is 0.88 of the badge's radius, and is
    // therefore hidden under the disc. The fading starts right at the disc's edge.
    halo.setColorAt(0.55, QColor(255, 87, 34, 90));
    halo.setColorAt(1, QColor(255, 87, 34, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, radius * 1.6, radius * 1.6);
    p.setBrush(Orange);
    p.drawEllipse(centre, radius, radius);
    p.setPen(roundPen(Qt::white, 3.2));
    p.drawLine(centre + QPointF(0, -radius * 0.5), centre + QPointF(0, radius * 0.38));
    p.drawPolyline(QPolygonF({centre + QPointF(-radius * 0.36, radius * 0.04), centre + QPointF(0, radius * 0.4),
                              centre + QPointF(radius * 0.36, radius * 0.04)}));
}

// The default argument does not make this callable with two arguments through a Painter, so the
// tables wrap it in lambdas. The badge's halo has a radius of 35.2 and reaches to 249.2 and 175.2,
// just within the 251 x 177 image.
void paintSetupProgress(QPainter &p, const QSize &, const MarkPainter &mark = paintMark)
{
    paintProgressCard(p, QRectF(6, 10, 210, 150), mark);
    paintDownloadBadge(p, QPointF(214, 140), 22);
}

void paintResultDisc(QPainter &p, const QSize &size, const QColor &color)
{
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // The shorter side decides, so the disc also fits the 73 x 72 failure image, where the outer
    // radius is 35.5 and the inner one 29.5.
    const qreal outer = qMin(size.width(), size.height()) / 2.0 - 0.5;
    QColor ring = color;
    ring.setAlpha(60);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(centre, outer, outer);
    QLinearGradient fill(centre - QPointF(outer, outer), centre + QPointF(outer, outer));
    fill.setColorAt(0, color.lighter(118));
    fill.setColorAt(1, color.darker(108));
    p.setBrush(fill);
    const qreal inner = outer - 6;
    p.drawEllipse(centre, inner, inner);
}

void paintSuccess(QPainter &p, const QSize &size)
{
    paintResultDisc(p, size, SuccessGreen);
    p.setPen(roundPen(Qt::white, 6));
    p.drawPolyline(QPolygonF({QPointF(22, 37.5), QPointF(32, 47.5), QPointF(51.5, 27)}));
}

void paintFail(QPainter &p, const QSize &size)
{
    paintResultDisc(p, size, FailRed);
    p.setPen(roundPen(Qt::white, 6));
    // The strokes cross at (36.5, 36), the centre of a 73 x 72 image. They are fixed coordinates
    // and do not follow the size as the disc does.
    p.drawLine(QPointF(26, 25.5), QPointF(47, 46.5));
    p.drawLine(QPointF(47, 25.5), QPointF(26, 46.5));
}

void paintWarning(QPainter &p, const QSize &)
{
    p.setPen(roundPen(Amber, 1.5));
    p.setBrush(Amber);
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.8, 14), QPointF(1.2, 14)}));
    p.setPen(roundPen(DarkText, 1.8));
    p.drawLine(QPointF(8, 5.6), QPointF(8, 9.4));
    p.setPen(Qt::NoPen);
    p.setBrush(DarkText);
    p.drawEllipse(QPointF(8, 12), 1.05, 1.05);
}

QVector<Artwork> installerArtwork()
{
    return {
        {QStringLiteral("bg.png"), {600, 450}, paintBackground},
        {QStringLiteral("close-button.png"), {16, 16}, [](QPainter &p, const QSize &) { paintCross(p, Qt::white); }},
        {QStringLiteral("close-button-disabled.png"), {16, 16},
         [](QPainter &p, const QSize &) { paintCross(p, QColor(170, 174, 186, 150)); }},
        {QStringLiteral("minimize-button.png"), {18, 2},
         [](QPainter &p, const QSize &size) { p.fillRect(QRect(QPoint(0, 0), size), Qt::white); }},
        {QStringLiteral("logo-normal.png"), {367, 78}, [](QPainter &p, const QSize &size) { paintLogo(p, size, 50); }},
        {QStringLiteral("logo-small.png"), {138, 28}, [](QPainter &p, const QSize &size) { paintLogo(p, size, 19); }},
        {QStringLiteral("protocol.png"), {16, 16}, [](QPainter &p, const QSize &) { paintCheckBox(p, false); }},
        {QStringLiteral("protocol-right.png"), {16, 16}, [](QPainter &p, const QSize &) { paintCheckBox(p, true); }},
        {QStringLiteral("right-arrow.png"), {6, 11}, [](QPainter &p, const QSize &) { paintChevron(p, DarkText); }},
        {QStringLiteral("right-arrow-click.png"), {6, 11},
         [](QPainter &p, const QSize &) { paintChevron(p, OrangeLight); }},
        {QStringLiteral("file.png"), {20, 18}, [](QPainter &p, const QSize &) { paintFolder(p, Caption, Qt::white); }},
        {QStringLiteral("file-selected.png"), {20, 18},
         [](QPainter &p, const QSize &) { paintFolder(p, Orange, OrangePale); }},
        {QStringLiteral("setup-progress.png"), {251, 177},
         [](QPainter &p, const QSize &size) { paintSetupProgress(p, size); }},
        {QStringLiteral("setup-success.png"), {73, 73}, paintSuccess},
        {QStringLiteral("setup-fail.png"), {73, 72}, paintFail},
        {QStringLiteral("warning.png"), {16, 16}, paintWarning},
        // The window's and the task bar's icon.
        {QStringLiteral("app-icon.png"), {64, 64},
         [](QPainter &p, const QSize &size) { paintMark(p, QRectF(QPointF(0, 0), size)); }},
    };
}

// The images that show the demo product's brand, drawn without it: what an
// installer made without the maker's own artwork shows.
QVector<Artwork> neutralArtwork()
{
    // The names are those of installerArtwork(), so this set needs a folder of its own: drawn into
    // the same one, it would replace the branded images.
    return {
        {QStringLiteral("bg.png"), {600, 450},
         [](QPainter &p, const QSize &size) {
             paintHeroSky(p, size);
             paintHeroRays(p);
             paintHeroBokeh(p, size);
             paintLightGround(p, size);
         }},
        {QStringLiteral("logo-normal.png"), {367, 78},
         [](QPainter &p, const QSize &size) { paintNeutralMark(p, QRectF(1, 6, 66, 66)); Q_UNUSED(size) }},
        {QStringLiteral("logo-small.png"), {138, 28},
         [](QPainter &p, const QSize &size) { paintNeutralMark(p, QRectF(1, 2, 24, 24)); Q_UNUSED(size) }},
        {QStringLiteral("setup-progress.png"), {251, 177},
         [](QPainter &p, const QSize &size) { paintSetupProgress(p, size, paintNeutralMark); }},
        {QStringLiteral("app-icon.png"), {64, 64},
         [](QPainter &p, const QSize &size) { paintNeutralMark(p, QRectF(QPointF(0, 0), size)); }},
    };
}

// libpng reports errors by jumping back to the setjmp() here, so this
// function keeps no state of its own across the jump.
bool encodePng(png_structp png, png_infop info, FILE *file, const QImage &rgba)
{
    // The first call returns 0 and encoding goes on. An error in any libpng call below returns
    // here a second time with another value. The structures and the file belong to writePng(),
    // which releases them after either result.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Given two filters, libpng picks one of them for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < rgba.height(); ++y)
        png_write_row(png, rgba.constScanLine(y));
    png_write_end(png, info);
    return true;
}

// Writes `image` as an 8-bit RGBA PNG whose rows are stored unfiltered or as
// differences to the row above, never with the Sub, Average or Paeth filters:
// those save a few per cent of file size but make decoding, which the
// installer does at every start, about half again as slow.
bool writePng(const QString &path, const QImage &image)
{
    // PNG stores red, green, blue and alpha in this byte order with colours not multiplied by
    // alpha, whereas render() paints premultiplied. After the conversion encodePng() can pass the
    // rows on as they are.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // A failed allocation leaves info null, so encoding is skipped and the cleanup below still
    // runs.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encoded = info && encodePng(png, info, file, rgba);
    png_destroy_write_struct(&png, &info);
    // Closing writes out the buffered rest, so a full disk may show only here. It is a statement
    // of its own so that the file is closed after a failed encoding too. A failure can leave an
    // incomplete file at the path.
    const bool closed = std::fclose(file) == 0;
    return encoded && closed;
}

// Paints at `scale` device pixels per logical pixel; the painters draw in
// logical coordinates either way.
bool render(const QString &path, const QSize &size, const Painter &paint, int scale = 1)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and most of the images do not paint every pixel.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read for writing.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        paint(p, size);
    }
    return writePng(path, image);
}

// The executable's icon resource on Windows: one 48 x 48 image, 32 bits per
// pixel (Qt's ICO writer stores an image with alpha that way).
bool writeWindowsIcon(const QString &path, const MarkPainter &mark = paintMark)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        mark(p, QRectF(0, 0, 48, 48));
    }
    // ICO support comes from a Qt image format plugin; without it write() returns false.
    QImageWriter writer(path, "ico");
    return writer.write(image);
}

// "name.png" -> "name@2x.png": the name Qt looks for on a screen with twice
// the pixels (150 % and 200 % scaling).
QString doubleDensityName(const QString &fileName)
{
    // Expects a name with a dot, as each one in the two tables has. Searching from the end keeps
    // earlier dots in the name intact.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return fileName.left(dot) + QStringLiteral("@2x") + fileName.mid(dot);
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts need a GUI application; no display is needed to paint into images.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the default above must be
    // set before it. A value already in the environment wins.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // Each optional argument needs the ones before it. Wrong usage ends with 2 and a failed write
    // with 1; files written up to then stay.
    if (args.isEmpty() || args.size() > 4) {
        err << "usage: kdartwork <icon dir> [<mark.png> [<windows icon.ico> [<neutral icon dir>]]]\n";
        return 2;
    }

    // Draws a set at both densities and stops at the first failure. The folder must exist, since
    // opening a file does not create it.
    const auto renderSet = [&err](const QString &dir, const QVector<Artwork> &set) {
        for (const Artwork &artwork : set) {
            const QString path = dir + QLatin1Char('/') + artwork.fileName;
            const QString path2x = dir + QLatin1Char('/') + doubleDensityName(artwork.fileName);
            if (!render(path, artwork.size, artwork.paint) || !render(path2x, artwork.size, artwork.paint, 2)) {
                err << "kdartwork: " << path << ": cannot be written\n";
                return false;
            }
        }
        return true;
    };
    if (!renderSet(args.at(0), installerArtwork()))
        return 1;
    if (args.size() == 4 && !renderSet(args.at(3), neutralArtwork()))
        return 1;
    // Beside the demo's icon: the one of kdsetup-stub and kduninstall.
    if (args.size() == 4) {
        // The neutral icon goes into the folder of the third argument, not into the neutral image
        // folder: "res/demo.ico" leads to "res/kdsetup-neutral.ico", and a bare "demo.ico" to the
        // current folder.
        const QString neutralIcon = QFileInfo(args.at(2)).path() + QStringLiteral("/kdsetup-neutral.ico");
        if (!writeWindowsIcon(neutralIcon, paintNeutralMark)) {
            err << "kdartwork: " << neutralIcon << ": cannot be written\n";
            return 1;
        }
    }
    // Unlike the sets, the mark is written at one density only, 48 x 48.
    if (args.size() >= 2
        && !render(args.at(1), {48, 48}, [](QPainter &p, const QSize &size) { paintMark(p, QRectF(QPointF(0, 0), size)); })) {
        err << "kdartwork: " << args.at(1) << ": cannot be written\n";
        return 1;
    }
    if (args.size() >= 3 && !writeWindowsIcon(args.at(2))) {
        err << "kdartwork: " << args.at(2) << ": cannot be written\n";
        return 1;
    }
    return 0;
}
