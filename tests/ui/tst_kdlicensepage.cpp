/*
 * Tests the licence page from the outside: how its text is decoded and loaded, which widgets,
 * colours and positions it has, and how it answers clicks, keys and presses. Small lookup
 * functions find the scroll area, the label and the button by type in the widget tree, so the
 * tests need no access to private members. Each page test builds its own page; where text, layout
 * or scrolling matters, the page is sized to 600x450 and shown first, because the text is not
 * loaded before the first show. Functions ending in _data fill the rows that the function of the
 * same name fetches.
 */
#include "kdlicensepage.h"
#include "kdlicence.h"
#include "kdtestwidgets.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>

using namespace KdTest;

namespace {

// The spelling belongs to the resource path. It has to match the name in the compiled-in resources
// letter for letter, or the open() in pageShowsTheBundledLicence() fails.
const char licensePath[] = ":/lisence/lisence.txt";

// All bytes of a literal, embedded NULs included.
template <int N>
QByteArray rawBytes(const char (&literal)[N])
{
    // N counts the NUL the compiler appends, so "a\0b\0c" has N = 6 and yields 5 bytes. Without an
    // explicit length QByteArray would stop at the first embedded NUL and hold only "a".
    return QByteArray(literal, N - 1);
}

QScrollArea *scrollArea(const KdLicensePage &page)
{
    // findChild() searches the whole tree and returns null when nothing matches. textLabel()
    // dereferences the result at once, so the page must own its scroll area from construction on.
    return page.findChild<QScrollArea *>();
}

QLabel *textLabel(const KdLicensePage &page)
{
    // The cast gives null if the scrolled widget is anything but a QLabel.
    return qobject_cast<QLabel *>(scrollArea(page)->widget());
}

QPushButton *closeButton(const KdLicensePage &page)
{
    // Unambiguous only while the page has a single push button; addedWidgets() checks that count.
    return page.findChild<QPushButton *>();
}

QColor windowColour(const QWidget *widget)
{
    // Reads the Inactive group. backgroundsArePaletteColours() compares the Disabled and Active
    // groups with each other separately.
    return widget->palette().color(QPalette::Inactive, QPalette::Window);
}

} // namespace

class TstKdLicensePage : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function, and after each row of a data-driven one.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void textFromBytes_data();
    void textFromBytes();
    void readLicenseTextFromFiles();
    void pageShowsTheBundledLicence();
    void formObjects_data();
    void formObjects();
    void addedWidgets();
    void backgroundsArePaletteColours();
    void geometryOnTheWindowArea();
    void longTextScrollsUnderFixedHeadingAndButton();
    void everyClickAsksToClose();
    void homeAndEndInTheText_data();
    void homeAndEndInTheText();
    void pressInTheTextStaysInTheText();
};

namespace {
// Counts the presses that reach it, as the window's dragging does.
class PressRecorder : public QWidget
{
public:
    // Starts at zero with each recorder, so pressInTheTextStaysInTheText() can compare absolute
    // counts.
    int presses = 0;

protected:
    // Qt passes a mouse press that a child ignores on to its parent, which is how presses on the
    // page get here. The handler leaves the event accepted, so it goes no further.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};
} // namespace

void TstKdLicensePage::textFromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // Without a NUL the bytes are taken whole, and the CRLF line ends are not turned into LF.
    QTest::newRow("no NUL") << QByteArray("line one\r\nline two\r\n") << "line one\r\nline two\r\n";
    QTest::newRow("NUL in the middle") << rawBytes("before\0after") << "before";
    QTest::newRow("NUL first") << rawBytes("\0after") << "";
    QTest::newRow("two NULs") << rawBytes("a\0b\0c") << "a";
    // A null and an empty QString compare equal, so this row does not tell which of them comes
    // back.
    QTest::newRow("empty") << QByteArray() << "";
    // The four characters before the NUL take twelve bytes in UTF-8. The cut has to fall after all
    // twelve, which shows that multi-byte text is decoded whole.
    QTest::newRow("chinese before NUL") << rawBytes("软件许可\0协议") << QString::fromUtf8("软件许可");
    QTest::newRow("blanks kept") << QByteArray("  text  \r\n") << "  text  \r\n";
}

void TstKdLicensePage::textFromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(KdLicence::textFromBytes(bytes), expected);
}

void TstKdLicensePage::readLicenseTextFromFiles()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QFile file(temp.filePath("licence.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rawBytes("第一行\r\nsecond\0hidden\r\n"));
    // Closing flushes the buffered bytes to disk before readText() opens the same file by name.
    file.close();

    QCOMPARE(KdLicence::readText(file.fileName()), QString::fromUtf8("第一行\r\nsecond"));
    QCOMPARE(KdLicence::readText(temp.filePath("missing.txt")), QString());
}

void TstKdLicensePage::pageShowsTheBundledLicence()
{
    QFile resource(licensePath);
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QString expected = KdLicence::textFromBytes(resource.readAll());
    // Guards the comparisons below: with an empty resource, a page that loaded nothing would pass
    // as well.
    QVERIFY(expected.size() > 100);

    KdLicensePage page;
    // Read when the page is first shown, and only then.
    QCOMPARE(textLabel(page)->text(), QString());
    page.resize(600, 450);
    QVERIFY(showAndWait(&page));
    QCOMPARE(textLabel(page)->text(), expected);
    // A scroll area that is not widgetResizable leaves the size of its widget alone, so the label
    // itself must be as large as its hint or part of the text would be out of reach.
    QCOMPARE(textLabel(page)->size(), textLabel(page)->sizeHint());
    page.hide();
    page.show();
    QCOMPARE(textLabel(page)->text(), expected);
    QVERIFY(textLabel(page)->wordWrap());
    QCOMPARE(textLabel(page)->textFormat(), Qt::AutoText);
}

void TstKdLicensePage::formObjects_data()
{
    addFormColumns();
    addFormRow("KdLicensePage", "KdLicensePage");
    // Margins of 10 and a spacing of 1 are the source of the numbers in geometryOnTheWindowArea():
    // the lower area starts at 10 + 60 + 1 = 71.
    addFormRow("verticalLayout_2", "QVBoxLayout", "", "QVBoxLayout spacing=1 margins=10,10,10,10");
    // Equal minimum and maximum heights pin the heading to 60 pixels, while its width stays free
    // up to Qt's widget limit of 16777215.
    addFormRow("licenseLabel", "QWidget", "", "", "Preferred/Preferred min=0x60 max=16777215x60");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=25,0,25,0");
    addFormRow("horizontalLayout_2", "QHBoxLayout");
    addFormRow("licenseTitle", "QLabel", "font: 20px \"Microsoft YaHei\";\ncolor: rgb(13, 21, 45);");
    addFormRow("licenseTxtWdg", "QWidget");
}

void TstKdLicensePage::formObjects()
{
    KdLicensePage page;
    verifyFormObject(&page);
}

void TstKdLicensePage::addedWidgets()
{
    KdLicensePage page;
    auto textLayout = page.findChild<QWidget *>("licenseTxtWdg")->layout();
    QVERIFY(textLayout);
    // The right and bottom margins, 25 and 20, also fix where the button ends up on the page.
    QCOMPARE(textLayout->contentsMargins(), QMargins(25, 20, 25, 20));
    QCOMPARE(textLayout->spacing(), 10);

    QScrollArea *area = scrollArea(page);
    QCOMPARE(area->styleSheet(), QString("QScrollArea{border:none;background-color:#ffffff}"));
    QVERIFY(!area->widgetResizable());
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(textLabel(page)->styleSheet(), QString("background-color:#ffffff;font: \"Microsoft YaHei\";"));

    QPushButton *button = closeButton(page);
    QCOMPARE(page.findChildren<QPushButton *>().size(), 1);
    QCOMPARE(button->text(), QString("I known"));
    QCOMPARE(button->minimumSize(), QSize(120, 40));
    QCOMPARE(button->maximumSize(), QSize(120, 40));
    QCOMPARE(button->styleSheet(), primaryButtonStyle(15));
    QCOMPARE(textOf(&page, "licenseTitle"), QString("Software licensing and service agreement"));
}

void TstKdLicensePage::backgroundsArePaletteColours()
{
    KdLicensePage page;
    const QWidget *heading = page.findChild<QWidget *>("licenseLabel");
    const QWidget *textArea = page.findChild<QWidget *>("licenseTxtWdg");
    QCOMPARE(windowColour(&page), QColor("#e6e6e6"));
    QCOMPARE(windowColour(heading), QColor("#ffffff"));
    QCOMPARE(windowColour(textArea), QColor("#ffffff"));
    // The cast is needed because a braced list in a range-for must have one element type, and
    // &page is a KdLicensePage pointer.
    for (const QWidget *widget : {static_cast<const QWidget *>(&page), heading, textArea}) {
        // A child widget paints its Window colour only with this flag set; the palette alone would
        // leave no visible trace.
        QVERIFY(widget->autoFillBackground());
        QCOMPARE(widget->palette().color(QPalette::Disabled, QPalette::Window),
                 widget->palette().color(QPalette::Active, QPalette::Window));
    }
}

void TstKdLicensePage::geometryOnTheWindowArea()
{
    KdLicensePage page;
    page.resize(600, 450);
    QVERIFY(showAndWait(&page));
    QCOMPARE(page.findChild<QWidget *>("licenseLabel")->geometry(), QRect(10, 10, 580, 60));
    // The width is 600 - 2 * 10 = 580. The height is what remains above the bottom margin: 450 -
    // 10 - 71 = 369.
    QCOMPARE(page.findChild<QWidget *>("licenseTxtWdg")->geometry(), QRect(10, 71, 580, 369));
    const QRect buttonRect(closeButton(page)->mapTo(&page, QPoint(0, 0)), closeButton(page)->size());
    // 590 and 440 are the right and bottom edges of the text area. Less margin and button size
    // this gives x = 445 and y = 380.
    QCOMPARE(buttonRect, QRect(590 - 25 - 120, 440 - 20 - 40, 120, 40));

    // The grey page shows as a frame and a one-pixel line between the areas.
    const QImage image = page.grab().toImage();
    QCOMPARE(QColor(image.pixel(5, 5)), QColor("#e6e6e6"));
    // The heading covers rows 10 to 69 and the text area starts at 71, so row 70 is the single row
    // where the page shows through.
    QCOMPARE(QColor(image.pixel(300, 70)), QColor("#e6e6e6"));
    QCOMPARE(QColor(image.pixel(300, 40)), QColor("#ffffff"));
}

void TstKdLicensePage::longTextScrollsUnderFixedHeadingAndButton()
{
    KdLicensePage page;
    page.resize(600, 450);
    QVERIFY(showAndWait(&page));
    QScrollBar *bar = scrollArea(page)->verticalScrollBar();
    QVERIFY(bar->isVisible());
    // With no range to scroll, setValue() below would change nothing and the test would prove
    // nothing.
    QVERIFY(bar->maximum() > 0);
    const QRect headingBefore = page.findChild<QWidget *>("licenseLabel")->geometry();
    // Mapped to the page, because pos() is relative to the direct parent and would miss a parent
    // that moved.
    const QPoint buttonBefore = closeButton(page)->mapTo(&page, QPoint(0, 0));

    bar->setValue(bar->maximum());

    QCOMPARE(page.findChild<QWidget *>("licenseLabel")->geometry(), headingBefore);
    QCOMPARE(closeButton(page)->mapTo(&page, QPoint(0, 0)), buttonBefore);
}

void TstKdLicensePage::everyClickAsksToClose()
{
    KdLicensePage page;
    page.resize(600, 450);
    QVERIFY(showAndWait(&page));
    QSignalSpy spy(&page, &KdLicensePage::sigCloseLicense);
    QScrollBar *bar = scrollArea(page)->verticalScrollBar();
    // Halfway down, so that a click which sent the text back to the top or on to the end would be
    // noticed.
    bar->setValue(bar->maximum() / 2);

    QTest::mouseClick(closeButton(page), Qt::LeftButton);
    QTest::mouseClick(closeButton(page), Qt::LeftButton);

    QCOMPARE(spy.count(), 2);
    // The button only emits the signal. The page neither hides itself nor blocks a second click;
    // closing is up to the receiver.
    QVERIFY(page.isVisible());
    QCOMPARE(bar->value(), bar->maximum() / 2);
}

// With the focus in the text, Home and End go to its beginning and end,
// Ctrl with them as well.
void TstKdLicensePage::homeAndEndInTheText_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("plain") << int(Qt::NoModifier);
    QTest::newRow("Ctrl") << int(Qt::ControlModifier);
}

void TstKdLicensePage::homeAndEndInTheText()
{
    QFETCH(int, modifiers);
    KdLicensePage page;
    page.resize(600, 450);
    QVERIFY(showAndWait(&page));
    QScrollArea *area = scrollArea(page);
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    area->setFocus();
    // End comes before Home because the text starts at the top, where Home would have nothing to
    // move.
    QTest::keyClick(area, Qt::Key_End, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(area, Qt::Key_Home, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(bar->value(), bar->minimum());
    // The arrows still scroll by lines.
    QTest::keyClick(area, Qt::Key_Down);
    QVERIFY(bar->value() > bar->minimum());
}

// A press in the text does not reach the window (which would drag it); a
// press on the heading still does.
void TstKdLicensePage::pressInTheTextStaysInTheText()
{
    PressRecorder host;
    // The host owns the page and deletes it when it goes out of scope.
    auto page = new KdLicensePage(&host);
    host.resize(600, 450);
    // The host has no layout, so resizing it does not resize the page.
    page->resize(600, 450);
    QVERIFY(showAndWait(&host));
    QScrollArea *area = scrollArea(*page);
    QWidget *text = area->widget();
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(host.presses, 0);
    QWidget *heading = page->findChild<QWidget *>("licenseLabel");
    QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(5, 5));
    // The heading press proves that the recorder is reachable at all; without it the zero above
    // could simply mean that no press ever arrives.
    QCOMPARE(host.presses, 1);
}

// The .moc include after this line supplies the meta-object code that a Q_OBJECT class defined in
// a .cpp file needs.
QTEST_MAIN(TstKdLicensePage)
#include "tst_kdlicensepage.moc"
