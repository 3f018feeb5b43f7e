/*
 * Checks the page shown while the installation runs: the percentage label, the slider that serves
 * as its progress bar, the clean-up display after 100 % and the close button. setProgress() is the
 * main input; the label, the slider's value, its painted pixels and its accessible interface are
 * then read back and have to match it. A slider normally takes input, so some tests make sure that
 * mouse, keys and screen reader cannot move it. Tests that depend on pixels, visibility or clicks
 * show the page first.
 */
#include "kdsetuppage.h"
#include "kdtestwidgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace KdTest;

namespace {

// The progress bar is a QSlider; the page's QProgressBar is a separate widget, "cleanupBar", used
// by cleanupState().
QSlider *bar(const KdSetUpPage &page)
{
    return page.findChild<QSlider *>(QStringLiteral("progressBar"));
}

// Paints the slider into an image and reads one pixel at half its height. The fraction has to be
// at least 0 and below 1: at a width of 400, 0.25 reads x 100, while 1.0 would read x 400, one
// past the last column.
QColor barColourAt(const KdSetUpPage &page, double fraction)
{
    QSlider *slider = bar(page);
    const QImage image = slider->grab().toImage();
    return QColor(image.pixel(int(slider->width() * fraction), slider->height() / 2));
}

// Both colours are compared exactly, so sample points have to stay clear of the edge between them.
const QColor fillColour("#ff895f");
const QColor trackColour("#e6e6e6");

} // namespace

class TstKdSetUpPage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void illustration();
    void accessibleProgressBar_data();
    void accessibleProgressBar();
    void cleanupState();
    void startState();
    void setProgress_data();
    void setProgress();
    void barFillsFromTheLeft_data();
    void barFillsFromTheLeft();
    void clickingTheBarChangesNothing();
    void setProgressText();
    void closeButtonFollowsSetCloseEnabled();
};

void TstKdSetUpPage::formObjects_data()
{
    // The status text and the percentage have to look alike, so both rows share this style.
    const QString statusStyle = "font: 16px \"Microsoft YaHei\";\ncolor: rgb(13, 21, 45);";
    addFormColumns();
    addFormRow("KdSetUpPage", "KdSetUpPage");
    addFormRow("verticalLayout_4", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("titleBar", "KdTitleBar");
    addFormRow("horizontalLayout", "QHBoxLayout", "", "QHBoxLayout spacing=0 margins=60,0,40,0");
    addFormRow("verticalLayout_2", "QVBoxLayout", "", "QVBoxLayout spacing=10 margins=0,50,0,0");
    addFormRow("bigTextLabel", "QLabel", "font:40px \"Microsoft YaHei\";\ncolor:\"#ffffff\"");
    // 20 pixels by design; the English slogan, 301 pixels wide at 20, gets
    // the largest size that fits the 250-pixel column.
    addFormRow("littleTextlabel", "QLabel", "color:\"#ffffff\";\nfont: 16px \"Microsoft YaHei\";");
    // Equal minimum and maximum fix the picture at 250 by 180, the size illustration() checks on
    // the shown page.
    addFormRow("iconLabel", "QLabel", "", "", "Preferred/Preferred min=250x180 max=250x180");
    addFormRow("bgImgWdg", "QWidget", "", "", "Preferred/Preferred min=0x250 max=16777215x250");
    addFormRow("verticalLayout_3", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=25,0,25,66");
    addFormRow("setupactionWdg", "QWidget", "", "", "Preferred/Preferred min=0x160 max=16777215x160");
    addFormRow("verticalLayout_5", "QVBoxLayout", "", "QVBoxLayout spacing=10 margins=25,0,25,66");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=10 margins=0,0,0,0");
    addFormRow("horizontalLayout_2", "QHBoxLayout");
    addFormRow("setupingLable", "QLabel", statusStyle);
    addFormRow("progressPercentLabel", "QLabel", statusStyle);
}

void TstKdSetUpPage::formObjects()
{
    KdSetUpPage page;
    verifyFormObject(&page);
}

void TstKdSetUpPage::illustration()
{
    KdSetUpPage page;
    QVERIFY(showAndWait(&page));
    auto icon = page.findChild<QLabel *>("iconLabel");
    QCOMPARE(icon->size(), QSize(250, 180));
    QVERIFY(sameImage(icon->pixmap(Qt::ReturnByValue), ":/icon/setup-progress.png"));
}

void TstKdSetUpPage::startState()
{
    KdSetUpPage page;
    // Nothing has been set yet, so these are the values the constructor leaves behind.
    QCOMPARE(textOf(&page, "progressPercentLabel"), QString("0%"));
    // The status line stays empty until setProgressText() is called.
    QCOMPARE(textOf(&page, "setupingLable"), QString());
    QCOMPARE(textOf(&page, "bigTextLabel"), QString("Velmo live"));
    QCOMPARE(textOf(&page, "littleTextlabel"), QString("More fluent, dexterous, stable"));
    QCOMPARE(bar(page)->value(), 0);
    QCOMPARE(bar(page)->minimum(), 0);
    // With a range of 0 to 100 the slider's value is the percentage itself, without scaling.
    QCOMPARE(bar(page)->maximum(), 100);
    QCOMPARE(bar(page)->orientation(), Qt::Horizontal);
    // Taking no input, not by being disabled: a disabled bar is read out as unavailable.
    QCOMPARE(bar(page)->focusPolicy(), Qt::NoFocus);
    QVERIFY(page.findChild<QPushButton *>("closeBtn")->isEnabled());
}

void TstKdSetUpPage::setProgress_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0 << "0%" << 0;
    QTest::newRow("7") << 7 << "7%" << 7;
    QTest::newRow("37") << 37 << "37%" << 37;
    QTest::newRow("99") << 99 << "99%" << 99;
    QTest::newRow("100 shows full bar") << 100 << "100%" << 100;
}

void TstKdSetUpPage::setProgress()
{
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(int, value);
    KdSetUpPage page;
    page.setProgress(percent);
    QCOMPARE(textOf(&page, "progressPercentLabel"), text);
    QCOMPARE(bar(page)->value(), value);

    // Reporting the same percentage again has to change nothing.
    page.setProgress(percent);
    QCOMPARE(textOf(&page, "progressPercentLabel"), text);
    QCOMPARE(bar(page)->value(), value);
}

void TstKdSetUpPage::barFillsFromTheLeft_data()
{
    QTest::addColumn<int>("percent");
    // Fractions of the bar's width: the colour is sampled at exactly these two points.
    QTest::addColumn<double>("filledUpTo");
    QTest::addColumn<double>("emptyFrom");
    // -1.0 and 2.0 lie outside the bar and switch off the check that makes no sense: at 0 nothing
    // is filled, at 100 nothing is empty.
    QTest::newRow("0") << 0 << -1.0 << 0.1;
    // The edge is at about 0.37 of the width, so 0.25 has to be filled and 0.5 still empty.
    QTest::newRow("37") << 37 << 0.25 << 0.5;
    QTest::newRow("100") << 100 << 0.9 << 2.0;
}

void TstKdSetUpPage::barFillsFromTheLeft()
{
    QFETCH(int, percent);
    QFETCH(double, filledUpTo);
    QFETCH(double, emptyFrom);
    KdSetUpPage page;
    QVERIFY(showAndWait(&page));
    page.setProgress(percent);

    if (filledUpTo > 0)
        QCOMPARE(barColourAt(page, filledUpTo), fillColour);
    if (emptyFrom < 1)
        QCOMPARE(barColourAt(page, emptyFrom), trackColour);
}

void TstKdSetUpPage::clickingTheBarChangesNothing()
{
    KdSetUpPage page;
    QVERIFY(showAndWait(&page));
    page.setProgress(37);
    QSlider *slider = bar(page);

    // Near the right end, far from 37, a slider that took the click would visibly move.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 5, slider->height() / 2));
    // Press, move and release form a drag across almost the entire width.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(5, slider->height() / 2));
    dragTo(slider, QPoint(slider->width() - 5, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 5, slider->height() / 2));

    QCOMPARE(slider->value(), 37);
    QCOMPARE(textOf(&page, "progressPercentLabel"), QString("37%"));

    // Nor do the keys, with the focus on the bar.
    slider->setFocus();
    // The NoFocus policy keeps Tab and clicks from focusing the bar, but setFocus() ignores it, so
    // the keys have to be refused as well. If they worked, Home and Left at the end would leave
    // the bar at 0 instead of 37.
    for (const auto key : {Qt::Key_Right, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Left})
        QTest::keyClick(slider, key);
    // Repeated because the bar now has the focus.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 5, slider->height() / 2));
    QCOMPARE(slider->value(), 37);
}

// A screen reader finds a progress bar with a name and the percentage as
// its value, 0 to 100, not an unnamed disabled slider that stops at 99.
void TstKdSetUpPage::accessibleProgressBar_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("0") << 0;
    QTest::newRow("37") << 37;
    QTest::newRow("100") << 100;
}

void TstKdSetUpPage::accessibleProgressBar()
{
    QFETCH(int, percent);
    KdSetUpPage page;
    QVERIFY(showAndWait(&page));
    page.setProgress(percent);
    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar(page));
    QVERIFY(accessible);
    // A plain QSlider reports the role Slider, so the page has to provide its own interface for
    // the bar.
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Installation progress"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("%1%").arg(percent));
    QVERIFY(!accessible->state().disabled);
    QAccessibleValueInterface *value = accessible->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), percent);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    // Setting a value through the reader moves nothing either.
    value->setCurrentValue(5);
    // 5 is none of the tested percentages, so a value that got through would show in every row.
    QCOMPARE(bar(page)->value(), percent);
}

// After 100 % the page can show the clean-up: a moving bar in the bar's
// place and a line that says so.
void TstKdSetUpPage::cleanupState()
{
    KdSetUpPage page;
    // An earlier status text, which the clean-up line has to replace.
    page.setProgressText(QStringLiteral("Setuping..."));
    QVERIFY(showAndWait(&page));
    page.setProgress(100);
    auto busy = page.findChild<QProgressBar *>(QStringLiteral("cleanupBar"));
    QVERIFY(busy);
    // Reaching 100 does not switch the display by itself; only slotShowCleanup() below does.
    QVERIFY(!busy->isVisible());
    QVERIFY(!page.isShowingCleanup());

    page.slotShowCleanup();
    QVERIFY(page.isShowingCleanup());
    QVERIFY(busy->isVisible());
    QVERIFY(!bar(page)->isVisible());
    // A QProgressBar with the range 0 to 0 shows a moving bar without a percentage; the test asks
    // only that both limits are equal.
    QCOMPARE(busy->minimum(), busy->maximum());
    QCOMPARE(textOf(&page, "setupingLable"), QStringLiteral("Finishing the installation..."));
    QCOMPARE(QAccessible::queryAccessibleInterface(busy)->role(), QAccessible::ProgressBar);
    // A hidden widget keeps its last geometry, so the slider can still be measured and the busy
    // bar has to start at the same x with the same width.
    QCOMPARE(busy->geometry().left(), bar(page)->geometry().left());
    QCOMPARE(busy->width(), bar(page)->width());
}

void TstKdSetUpPage::setProgressText()
{
    KdSetUpPage page;
    page.setProgressText("Setuping...");
    QCOMPARE(textOf(&page, "setupingLable"), QString("Setuping..."));
}

void TstKdSetUpPage::closeButtonFollowsSetCloseEnabled()
{
    KdSetUpPage page;
    QVERIFY(showAndWait(&page));
    // One spy covers both halves of the test, so the final count of 1 comes from the second click
    // alone.
    QSignalSpy closeSpy(&page, &KdSetUpPage::sigClosedClicked);
    auto closeBtn = page.findChild<QPushButton *>("closeBtn");

    // Disabling has to show in the icon as well as stop the signal.
    page.setCloseEnabled(false);
    QVERIFY(sameImage(closeBtn->icon(), ":/icon/close-button-disabled.png"));
    QTest::mouseClick(closeBtn, Qt::LeftButton);
    QCOMPARE(closeSpy.count(), 0);

    page.setCloseEnabled(true);
    QVERIFY(sameImage(closeBtn->icon(), ":/icon/close-button.png"));
    QTest::mouseClick(closeBtn, Qt::LeftButton);
    QCOMPARE(closeSpy.count(), 1);
}

// The moc output is included below because the class with Q_OBJECT is declared in this source
// file.
QTEST_MAIN(TstKdSetUpPage)
#include "tst_kdsetuppage.moc"
