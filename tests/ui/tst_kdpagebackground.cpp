/*
 * Runs one set of checks over the welcome, progress and result pages: fixed size, placement of the
 * areas, painting, the destructor's log line and minimising. addPages() fills the table for each
 * data-driven test, and a test fetches only the columns it uses. The pages are created through a
 * factory stored in the row, so each run gets a fresh one with the parent it needs. The painting
 * tests compare grabbed pixels with the background image and a grey frame; stretching is tested on
 * a plain widget, since the pages cannot change size.
 */
#include "kdpagebackground.h"
#include "kdtestlog.h"
#include "kdtestwidgets.h"

#include "kdinitalpage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QImage>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

#include <functional>
#include <memory>

using namespace KdTest;

namespace {

using PageFactory = std::function<QWidget *(QWidget *parent)>;

// A plain widget painted like the pages, free to take any size.
class BackgroundWidget : public QWidget
{
protected:
    // Called from paintEvent() because Qt allows painting on a widget only while it handles its
    // paint event.
    void paintEvent(QPaintEvent *) override { KdPageBackground::paint(this); }
};

QImage rendered(QWidget *widget)
{
    // RGB32 pixels read back with full alpha, so they compare directly with qRgb() values and with
    // the background converted the same way.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QRgb frameColour = qRgb(0x80, 0x80, 0x80);

} // namespace

Q_DECLARE_METATYPE(PageFactory)

class TstKdPageBackground : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void pageHasFixedSize_data();
    void pageHasFixedSize();
    void areasOnThePage_data();
    void areasOnThePage();
    void destructorLogsItsSignature_data();
    void destructorLogsItsSignature();
    void pagePaintsBackgroundAndFrame_data();
    void pagePaintsBackgroundAndFrame();
    void otherSizeStretchesTheImage();
    void minimiseWithoutParentDoesNothing_data();
    void minimiseWithoutParentDoesNothing();
    void minimiseButtonMinimisesMainWindow_data();
    void minimiseButtonMinimisesMainWindow();

private:
    // Kept out of the slots section: QtTest would run a private slot without arguments as a test
    // of its own.
    void addPages();
};

void TstKdPageBackground::addPages()
{
    QTest::addColumn<PageFactory>("create");
    // The expected text has the form GCC and Clang give a function signature in Q_FUNC_INFO, so it
    // depends on the compiler as well as on the class name.
    QTest::addColumn<QString>("destructor");
    QTest::addColumn<QString>("lowerArea");
    // The progress page's fixed heights leave no room for its text row, so Qt
    // places its areas where it can; the other two pages stack them exactly.
    QTest::addColumn<bool>("stacked");
    // The lambda is wrapped explicitly because a row stores values by their exact type, which must
    // be the PageFactory of the column.
    QTest::newRow("welcome") << PageFactory([](QWidget *parent) { return new KdInitalPage(parent); })
                             << "virtual KdInitalPage::~KdInitalPage()" << "stackWdg" << true;
    QTest::newRow("progress") << PageFactory([](QWidget *parent) { return new KdSetUpPage(parent); })
                              << "virtual KdSetUpPage::~KdSetUpPage()" << "setupactionWdg" << false;
    QTest::newRow("result") << PageFactory([](QWidget *parent) { return new KdSetUpFinishedPage(parent); })
                            << "virtual KdSetUpFinishedPage::~KdSetUpFinishedPage()" << "actionWdg" << true;
}

void TstKdPageBackground::pageHasFixedSize_data()
{
    addPages();
}

void TstKdPageBackground::pageHasFixedSize()
{
    QFETCH(PageFactory, create);
    // A failing QCOMPARE or QVERIFY returns from the function at once; the unique_ptr deletes the
    // page then too.
    std::unique_ptr<QWidget> page(create(nullptr));
    QCOMPARE(page->minimumSize(), QSize(600, 450));
    QCOMPARE(page->maximumSize(), QSize(600, 450));
    QVERIFY(showAndWait(page.get()));
    QCOMPARE(page->size(), QSize(600, 450));
}

void TstKdPageBackground::areasOnThePage_data()
{
    addPages();
}

void TstKdPageBackground::areasOnThePage()
{
    QFETCH(PageFactory, create);
    QFETCH(QString, lowerArea);
    QFETCH(bool, stacked);
    std::unique_ptr<QWidget> page(create(nullptr));
    QVERIFY(showAndWait(page.get()));
    const QWidget *titleBar = page->findChild<QWidget *>("titleBar");
    const QWidget *upper = page->findChild<QWidget *>("bgImgWdg");
    const QWidget *lower = page->findChild<QWidget *>(lowerArea);
    // The pointers are dereferenced below, so a renamed object should fail here and not crash.
    QVERIFY(titleBar && upper && lower);

    QCOMPARE(titleBar->geometry(), QRect(0, 0, 600, 40));
    QCOMPARE(upper->size(), QSize(600, 250));
    QCOMPARE(lower->size(), QSize(600, 160));
    QCOMPARE(page->findChild<QWidget *>("closeBtn")->mapTo(page.get(), QPoint(0, 0)), QPoint(540, 0));
    // The heights add up exactly: 40 + 250 + 160 = 450, which puts the upper area at y = 40 and
    // the lower one at 40 + 250 = 290.
    if (stacked) {
        QCOMPARE(upper->pos(), QPoint(0, 40));
        QCOMPARE(lower->pos(), QPoint(0, 290));
    }
}

void TstKdPageBackground::destructorLogsItsSignature_data()
{
    addPages();
}

void TstKdPageBackground::destructorLogsItsSignature()
{
    QFETCH(PageFactory, create);
    QFETCH(QString, destructor);
    QWidget *page = create(nullptr);
    // The capture starts after construction, so that messages from building the page stay out of
    // it, and has to be alive during the delete.
    LogCapture log;
    delete page;
    // The whole list is compared, so any further message during destruction fails the test.
    QCOMPARE(log.lines(), QStringList(destructor));
}

void TstKdPageBackground::pagePaintsBackgroundAndFrame_data()
{
    addPages();
}

void TstKdPageBackground::pagePaintsBackgroundAndFrame()
{
    QFETCH(PageFactory, create);
    std::unique_ptr<QWidget> page(create(nullptr));
    QVERIFY(showAndWait(page.get()));
    const QImage image = rendered(page.get());
    const QImage background = QImage(":/icon/bg.png").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(600, 450));
    // Image and page have the same size, so the image is drawn unscaled and a pixel can be
    // compared at the same coordinates in both.
    QCOMPARE(background.size(), QSize(600, 450));

    // The last column and row are 599 and 449. Together with inner points such as (1, 1) and (598,
    // 200), which must show the image, this fixes the frame at one pixel wide.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 449), QPoint(599, 449), QPoint(300, 449)})
        QCOMPARE(image.pixel(corner), frameColour);
    // Next to the frame and through the transparent title bar: the image itself.
    for (const QPoint &inner : {QPoint(1, 1), QPoint(2, 300), QPoint(598, 200), QPoint(300, 1)})
        QCOMPARE(image.pixel(inner), background.pixel(inner));
}

void TstKdPageBackground::otherSizeStretchesTheImage()
{
    BackgroundWidget widget;
    // Half the width and twice the height of the 600x450 image, so keeping its proportions would
    // give a different picture.
    widget.resize(300, 900);
    QVERIFY(showAndWait(&widget));
    const QImage image = rendered(&widget);
    // Fast transformation picks the nearest source pixel, as QPainter does by default. Smooth
    // scaling on either side would change pixels and break the exact comparison.
    const QImage stretched = QImage(":/icon/bg.png")
                                 .scaled(300, 900, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                 .convertToFormat(QImage::Format_RGB32);

    QCOMPARE(image.pixel(0, 0), frameColour);
    QCOMPARE(image.pixel(299, 899), frameColour);
    QCOMPARE(image.pixel(299, 450), frameColour);
    // Leaves out the frame on all sides: 300 - 2 = 298 and 900 - 2 = 898.
    QCOMPARE(image.copy(1, 1, 298, 898), stretched.copy(1, 1, 298, 898));
}

void TstKdPageBackground::minimiseWithoutParentDoesNothing_data()
{
    addPages();
}

void TstKdPageBackground::minimiseWithoutParentDoesNothing()
{
    QFETCH(PageFactory, create);
    std::unique_ptr<QWidget> page(create(nullptr));
    QVERIFY(showAndWait(page.get()));

    // invokeMethod() returns false when no slot of this name exists, so a rename fails here.
    QVERIFY(QMetaObject::invokeMethod(page.get(), "slotMinClicked"));
    QTest::mouseClick(page->findChild<QPushButton *>("minBtn"), Qt::LeftButton);

    // Without a parent the page is a window itself, so this also shows that it does not minimise
    // itself instead.
    QVERIFY(!page->isMinimized());
    QVERIFY(page->isVisible());
}

void TstKdPageBackground::minimiseButtonMinimisesMainWindow_data()
{
    addPages();
}

// As in the main window: the page is built with the window as parent, then
// moved into a page stack on the central widget.
void TstKdPageBackground::minimiseButtonMinimisesMainWindow()
{
    QFETCH(PageFactory, create);
    QWidget window;
    auto central = new QWidget(&window);
    auto stackLayout = new QStackedLayout(central);
    QWidget *page = create(&window);
    stackLayout->addWidget(page);
    // addWidget() has moved the page from the window to the central widget. Minimising plain
    // parentWidget() would now act on central and leave the window as it is.
    QCOMPARE(page->parentWidget(), central);
    window.resize(600, 450);
    // The window has no layout, so central needs its size set by hand.
    central->resize(600, 450);
    QVERIFY(showAndWait(&window));
    QVERIFY(!window.isMinimized());

    QTest::mouseClick(page->findChild<QPushButton *>("minBtn"), Qt::LeftButton);
    QVERIFY(window.isMinimized());

    // Restored first, because the last check would otherwise pass on the state left by the click.
    window.showNormal();
    QVERIFY(!window.isMinimized());
    QVERIFY(QMetaObject::invokeMethod(page, "slotMinClicked"));
    QVERIFY(window.isMinimized());
}

QTEST_MAIN(TstKdPageBackground)
#include "tst_kdpagebackground.moc"
