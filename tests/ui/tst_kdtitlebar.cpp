/*
 * Exercises KdTitleBar on its own: its form objects, the geometry and icons of its two buttons,
 * and the signals a click sends. Each slot ending in _data fills a table, and QtTest runs the slot
 * of the same name once per row. Every test builds a fresh bar on the stack and finds the buttons
 * by object name, so minBtn and closeBtn must keep those names.
 */
#include "kdtitlebar.h"
#include "kdtestwidgets.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace KdTest;

class TstKdTitleBar : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every test function and data row, so a widget left alive is blamed
    // on the test that left it.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void buttonsSitAtTheRightEdge();
    void buttonIcons();
    void clickEmitsItsSignal_data();
    void clickEmitsItsSignal();
    void disabledCloseButtonEmitsNothing();
};

void TstKdTitleBar::formObjects_data()
{
    const QString buttonSize = "Minimum/Fixed min=60x40 max=60x40";
    addFormColumns();
    addFormRow("KdTitleBar", "KdTitleBar");
    addFormRow("horizontalLayout", "QHBoxLayout", "", "QHBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("minBtn", "QPushButton",
               "QPushButton{border:none}\n"
               "QPushButton:hover{background-color:#80c7c7c7}\n"
               "QPushButton:pressed{background-color:#80808080}",
               "", buttonSize);
    addFormRow("closeBtn", "QPushButton",
               "QPushButton{border:none}\n"
               "QPushButton:hover{background-color:#e81123}\n"
               "QPushButton:pressed{background-color:#8c0a15}",
               "", buttonSize);
}

void TstKdTitleBar::formObjects()
{
    KdTitleBar bar;
    // Just the bar is passed; the object to look up and its expected values come from the current
    // data row.
    verifyFormObject(&bar);
}

void TstKdTitleBar::buttonsSitAtTheRightEdge()
{
    KdTitleBar bar;
    bar.resize(600, 40);
    QVERIFY(showAndWait(&bar));

    auto minBtn = bar.findChild<QPushButton *>("minBtn");
    auto closeBtn = bar.findChild<QPushButton *>("closeBtn");
    QCOMPARE(bar.height(), 40);
    // In a bar 600 wide the close button starts at 600 - 60 = 540 and the minimise button at 540 -
    // 60 = 480; zero spacing and margins leave no gap.
    QCOMPARE(closeBtn->geometry(), QRect(540, 0, 60, 40));
    QCOMPARE(minBtn->geometry(), QRect(480, 0, 60, 40));
    for (QPushButton *button : {minBtn, closeBtn}) {
        QVERIFY(button->text().isEmpty());
        QVERIFY(button->isFlat());
        QVERIFY(button->testAttribute(Qt::WA_TranslucentBackground));
    }
}

void TstKdTitleBar::buttonIcons()
{
    KdTitleBar bar;
    auto minBtn = bar.findChild<QPushButton *>("minBtn");
    auto closeBtn = bar.findChild<QPushButton *>("closeBtn");
    QVERIFY(sameImage(minBtn->icon(), ":/icon/minimize-button.png"));
    QVERIFY(sameImage(closeBtn->icon(), ":/icon/close-button.png"));
    // Both keep their natural size, the minimise bar is not shrunk to 16 pixels.
    QCOMPARE(minBtn->iconSize(), QSize(18, 2));
    QCOMPARE(closeBtn->iconSize(), QSize(16, 16));
}

void TstKdTitleBar::clickEmitsItsSignal_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("minClicks");
    QTest::addColumn<int>("closeClicks");
    // Each row also expects 0 from the other signal, so two swapped connections fail.
    QTest::newRow("minimise") << "minBtn" << 1 << 0;
    QTest::newRow("close") << "closeBtn" << 0 << 1;
}

void TstKdTitleBar::clickEmitsItsSignal()
{
    QFETCH(QString, button);
    QFETCH(int, minClicks);
    QFETCH(int, closeClicks);
    KdTitleBar bar;
    QVERIFY(showAndWait(&bar));
    QSignalSpy minSpy(&bar, &KdTitleBar::sigMinClicked);
    QSignalSpy closeSpy(&bar, &KdTitleBar::sigClosedClicked);

    QTest::mouseClick(bar.findChild<QPushButton *>(button), Qt::LeftButton);

    QCOMPARE(minSpy.count(), minClicks);
    QCOMPARE(closeSpy.count(), closeClicks);
}

void TstKdTitleBar::disabledCloseButtonEmitsNothing()
{
    KdTitleBar bar;
    QVERIFY(showAndWait(&bar));
    auto closeBtn = bar.findChild<QPushButton *>("closeBtn");
    QSignalSpy closeSpy(&bar, &KdTitleBar::sigClosedClicked);
    // Were the two pictures equal, the icon checks below would pass even if the icon never
    // changed.
    QVERIFY(!sameImage(QImage(":/icon/close-button.png"), ":/icon/close-button-disabled.png"));

    bar.setCloseEnabled(false);
    QVERIFY(!closeBtn->isEnabled());
    QVERIFY(sameImage(closeBtn->icon(), ":/icon/close-button-disabled.png"));
    QTest::mouseClick(closeBtn, Qt::LeftButton);
    QCOMPARE(closeSpy.count(), 0);

    bar.setCloseEnabled(true);
    QVERIFY(closeBtn->isEnabled());
    QVERIFY(sameImage(closeBtn->icon(), ":/icon/close-button.png"));
    QTest::mouseClick(closeBtn, Qt::LeftButton);
    // The same spy goes from 0 to 1, which shows that the earlier silence came from the disabled
    // state and not from a missing connection.
    QCOMPARE(closeSpy.count(), 1);
}

QTEST_MAIN(TstKdTitleBar)
#include "tst_kdtitlebar.moc"
