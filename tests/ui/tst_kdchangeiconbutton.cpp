/*
 * Checks which picture a KdChangeIconButton shows before, during and after a press, and whether
 * the press counts as a click. The tests drive a shown button with simulated mouse and key events
 * and compare its icon after each step. Where the picture should change or come back they compare
 * images; where the icon must stay untouched they compare cache keys. Each test builds its own
 * button, so they share only the two icon paths and the outside point.
 */
#include "kdchangeiconbutton.h"
#include "kdtestwidgets.h"

#include <QSignalSpy>
#include <QTest>

using namespace KdTest;

namespace {
const QString normalIcon = QStringLiteral(":/icon/file.png");
const QString pressedIcon = QStringLiteral(":/icon/file-selected.png");
// Negative coordinates lie outside the button whatever its size.
const QPoint outside(-20, -20);
}

// QTest stores data columns as QVariant, so the enum must be declared as a metatype before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Qt::MouseButton)

class TstKdChangeIconButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void startsWithoutIcon();
    void setIconsShowsNormalIcon();
    void pressShowsPressedIcon_data();
    void pressShowsPressedIcon();
    void releaseOutsideRestoresIconWithoutClick();
    void spaceBarChangesNoIcon();
    void emptyPressedPathKeepsIcon();
    void emptyNormalPathRemovesIconOnRelease();
};

void TstKdChangeIconButton::initTestCase()
{
    // If the two pictures looked alike, the later comparisons would pass even for a button that
    // never changes its icon.
    QVERIFY(!sameImage(QImage(normalIcon), pressedIcon));
}

void TstKdChangeIconButton::startsWithoutIcon()
{
    KdChangeIconButton button;
    QVERIFY(button.icon().isNull());
    QVERIFY(button.text().isEmpty());
}

void TstKdChangeIconButton::setIconsShowsNormalIcon()
{
    KdChangeIconButton button;
    button.setIcons(normalIcon, pressedIcon);
    QVERIFY(sameImage(button.icon(), normalIcon));
}

void TstKdChangeIconButton::pressShowsPressedIcon_data()
{
    QTest::addColumn<Qt::MouseButton>("mouseButton");
    // The number of clicked signals expected after one press and release.
    QTest::addColumn<int>("clicks");
    QTest::newRow("left") << Qt::LeftButton << 1;
    // Any button shows the pressed icon; only the left one pushes the button.
    QTest::newRow("right") << Qt::RightButton << 0;
}

void TstKdChangeIconButton::pressShowsPressedIcon()
{
    QFETCH(Qt::MouseButton, mouseButton);
    QFETCH(int, clicks);
    KdChangeIconButton button;
    button.setIcons(normalIcon, pressedIcon);
    QVERIFY(showAndWait(&button));
    QSignalSpy clickSpy(&button, &QAbstractButton::clicked);

    QTest::mousePress(&button, mouseButton);
    QVERIFY(sameImage(button.icon(), pressedIcon));
    QTest::mouseRelease(&button, mouseButton);
    QVERIFY(sameImage(button.icon(), normalIcon));
    QCOMPARE(clickSpy.count(), clicks);
}

void TstKdChangeIconButton::releaseOutsideRestoresIconWithoutClick()
{
    KdChangeIconButton button;
    button.setIcons(normalIcon, pressedIcon);
    QVERIFY(showAndWait(&button));
    QSignalSpy clickSpy(&button, &QAbstractButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton);
    dragTo(&button, outside);
    // The button is still held here: leaving the widget must not bring the normal icon back, only
    // the release does.
    QVERIFY(sameImage(button.icon(), pressedIcon));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);

    QVERIFY(sameImage(button.icon(), normalIcon));
    QCOMPARE(clickSpy.count(), 0);
}

void TstKdChangeIconButton::spaceBarChangesNoIcon()
{
    KdChangeIconButton button;
    button.setIcons(normalIcon, pressedIcon);
    QVERIFY(showAndWait(&button));
    QSignalSpy clickSpy(&button, &QAbstractButton::clicked);
    // The key identifies the icon object, not its look, so even setting the same picture again
    // would show up as a change.
    const qint64 iconKey = button.icon().cacheKey();

    QTest::keyPress(&button, Qt::Key_Space);
    // Checked while the key is down as well, since a change undone on release could be missed by
    // the later check.
    QCOMPARE(button.icon().cacheKey(), iconKey);
    QTest::keyRelease(&button, Qt::Key_Space);

    QCOMPARE(button.icon().cacheKey(), iconKey);
    // The space bar still has to push the button; only the icon stays out of it.
    QCOMPARE(clickSpy.count(), 1);
}

void TstKdChangeIconButton::emptyPressedPathKeepsIcon()
{
    KdChangeIconButton button;
    button.setIcons(normalIcon, QString());
    QVERIFY(showAndWait(&button));
    const qint64 iconKey = button.icon().cacheKey();

    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(button.icon().cacheKey(), iconKey);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Compares the picture, not the key, so the release is free to load the normal icon again.
    QVERIFY(sameImage(button.icon(), normalIcon));
}

void TstKdChangeIconButton::emptyNormalPathRemovesIconOnRelease()
{
    KdChangeIconButton button;
    // The mirror case: with no normal picture the button starts bare, shows the pressed one while
    // held, and must end bare instead of keeping it.
    button.setIcons(QString(), pressedIcon);
    QVERIFY(showAndWait(&button));
    QVERIFY(button.icon().isNull());

    QTest::mousePress(&button, Qt::LeftButton);
    QVERIFY(sameImage(button.icon(), pressedIcon));
    QTest::mouseRelease(&button, Qt::LeftButton);
    QVERIFY(button.icon().isNull());
}

QTEST_MAIN(TstKdChangeIconButton)
#include "tst_kdchangeiconbutton.moc"
