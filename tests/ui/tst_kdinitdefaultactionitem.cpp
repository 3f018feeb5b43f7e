/*
 * Drives a KdInitDefaultActionItem panel with simulated mouse and key input and checks what comes
 * out of it: widget state, signals and log lines. Each test builds its own panel and finds the
 * children by object name, so those names are part of what is checked. Tests that send input show
 * the panel first, while tests that only read properties leave it hidden. Two inputs meet in the
 * setup button, the tick in the box and setSetupEnabled(), and several tests vary their order.
 */
#include "kdinitdefaultactionitem.h"
#include "kdtestlog.h"
#include "kdtestwidgets.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace KdTest;

namespace {

// Gives null when the panel has no QPushButton of that name, so callers must pass a name from the
// form table below.
QPushButton *button(const QWidget *panel, const char *name)
{
    return panel->findChild<QPushButton *>(QLatin1String(name));
}

// The check box takes clicks on its indicator only (it has no text).
void clickCheckBox(QCheckBox *box)
{
    // The option carries the box's rectangle and state, from which the style works out the
    // clickable area. The centre of the whole widget could miss the indicator if the layout made
    // the box wider.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect clickRect = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, clickRect.center());
}

// The logged number comes after one more space, so a full line reads " state changed  0".
const char consentLogPrefix[] = " state changed ";

int consentLines(const LogCapture &log)
{
    return log.lines().filter(QLatin1String(consentLogPrefix)).size();
}

} // namespace

class TstKdInitDefaultActionItem : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row. The local panels are destroyed
    // by then, so a top-level widget still alive here was left behind.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void cursorsAndArrow();
    void startState();
    void consentSwitchesSetupButton();
    void buttonNeedsConsentAndSpace();
    void linksWorkWhileUnticked_data();
    void linksWorkWhileUnticked();
    void licenceLinkLogsItsSlot();
    void disabledSetupButtonEmitsNothing();
    void arrowFollowsHeldButton();
};

void TstKdInitDefaultActionItem::formObjects_data()
{
    // The values run name, class, style sheet, layout, then size policy with minimum and maximum.
    // Trailing ones may be left out.
    addFormColumns();
    addFormRow("KdInitDefaultActionItem", "KdInitDefaultActionItem");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=25,0,25,25");
    addFormRow("horizontalLayout_2", "QHBoxLayout");
    // Equal minimum and maximum pin the button to 240x56 whatever its size policy says.
    addFormRow("setUpNowBtn", "QPushButton", primaryButtonStyle(22), "", "Minimum/Fixed min=240x56 max=240x56");
    // The height is pinned to 30. 16777215 is Qt's "no limit" value, so the width may grow freely.
    addFormRow("midSperatorLabel", "QLabel", "", "", "Preferred/Preferred min=0x30 max=16777215x30");
    addFormRow("horizontalLayout", "QHBoxLayout", "", "QHBoxLayout spacing=10 margins=0,0,0,0");
    // The style sheet contains Chinese comments, hence fromUtf8.
    addFormRow("protoCheck", "QCheckBox",
               QString::fromUtf8("/*未选中*/\n"
                                 "QCheckBox::indicator::unchecked {   \n"
                                 "    image: url(:/icon/protocol.png);\n"
                                 "}\n"
                                 "/*选中*/\n"
                                 "QCheckBox::indicator::checked { \n"
                                 "    image: url(:/icon/protocol-right.png)\n"
                                 "}"));
    addFormRow("protoAgreeLabel", "QLabel", "font:  14px \"Microsoft YaHei\"; color:#0d152d");
    addFormRow("protoEnterBtn", "QPushButton",
               "QPushButton{border:none;font: 14px \"Microsoft YaHei\"; color:#FF5722;}");
    addFormRow("customEnterBtn", "QPushButton",
               "QPushButton{border:none;font: 14px \"Microsoft YaHei\";}\n"
               "QPushButton:hover{color:#ff895f}");
}

void TstKdInitDefaultActionItem::formObjects()
{
    KdInitDefaultActionItem panel;
    verifyFormObject(&panel);
}

void TstKdInitDefaultActionItem::cursorsAndArrow()
{
    KdInitDefaultActionItem panel;
    QCOMPARE(button(&panel, "protoEnterBtn")->cursor().shape(), Qt::PointingHandCursor);
    auto custom = button(&panel, "customEnterBtn");
    QCOMPARE(custom->cursor().shape(), Qt::PointingHandCursor);
    // Right-to-left layout puts the icon after the text, so the arrow stands to the right of the
    // label.
    QCOMPARE(custom->layoutDirection(), Qt::RightToLeft);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow.png"));
    // clickCheckBox() relies on this empty text when it aims at the indicator.
    QVERIFY(panel.findChild<QCheckBox *>("protoCheck")->text().isEmpty());
}

void TstKdInitDefaultActionItem::startState()
{
    // Capturing starts before the panel exists, so a state line logged during construction would
    // be counted below.
    LogCapture log;
    KdInitDefaultActionItem panel;
    QVERIFY(panel.findChild<QCheckBox *>("protoCheck")->isChecked());
    QVERIFY(button(&panel, "setUpNowBtn")->isEnabled());
    QCOMPARE(consentLines(log), 0);
}

void TstKdInitDefaultActionItem::consentSwitchesSetupButton()
{
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    auto box = panel.findChild<QCheckBox *>("protoCheck");
    auto setup = button(&panel, "setUpNowBtn");
    LogCapture log;

    clickCheckBox(box);
    QVERIFY(!box->isChecked());
    QVERIFY(!setup->isEnabled());
    clickCheckBox(box);
    QVERIFY(box->isChecked());
    QVERIFY(setup->isEnabled());

    // The numbers are Qt::CheckState values: 0 is unchecked, 2 is checked. Comparing the whole
    // list also proves that each click logs exactly one such line.
    QCOMPARE(log.lines().filter(QLatin1String(consentLogPrefix)),
             QStringList({" state changed  0", " state changed  2"}));
}

// Neither trigger overrides the other: ticking the box does not enable the
// button while the space is short, enough space does not while unticked.
void TstKdInitDefaultActionItem::buttonNeedsConsentAndSpace()
{
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    auto box = panel.findChild<QCheckBox *>("protoCheck");
    auto setup = button(&panel, "setUpNowBtn");
    QSignalSpy consent(&panel, &KdInitDefaultActionItem::sigConsentChanged);

    // The box starts ticked, so this click unticks it and the second one ticks it again. That
    // makes two consent signals, the last with true, while the button stays disabled for lack of
    // space.
    clickCheckBox(box);
    panel.setSetupEnabled(false);
    clickCheckBox(box);
    QVERIFY(!setup->isEnabled());
    QCOMPARE(consent.count(), 2);
    QCOMPARE(consent.at(1).at(0).toBool(), true);

    // Now the other way round: consent goes first and space comes back. The tooltip must name the
    // missing consent, and the last click has to clear it.
    clickCheckBox(box);
    panel.setSetupEnabled(true);
    QVERIFY(!setup->isEnabled());
    QCOMPARE(setup->toolTip(), KdInitDefaultActionItem::consentMissingText());
    clickCheckBox(box);
    QVERIFY(setup->isEnabled());
    QVERIFY(setup->toolTip().isEmpty());

    // A partial state leaves the button as it is.
    box->setTristate(true);
    // Disabling the button first lets the check below catch a partial state that would enable it.
    panel.setSetupEnabled(false);
    box->setCheckState(Qt::PartiallyChecked);
    QVERIFY(!setup->isEnabled());
}

void TstKdInitDefaultActionItem::linksWorkWhileUnticked_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QByteArray>("signal");
    // SIGNAL() yields the string form that the QSignalSpy constructor in the test expects.
    // QByteArray keeps a copy of it in the table.
    QTest::newRow("licence") << "protoEnterBtn" << QByteArray(SIGNAL(sigEnterLicense()));
    QTest::newRow("custom") << "customEnterBtn" << QByteArray(SIGNAL(sigEnterCustom()));
}

void TstKdInitDefaultActionItem::linksWorkWhileUnticked()
{
    QFETCH(QString, buttonName);
    QFETCH(QByteArray, signal);
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    // Unticks the box, so the link is clicked without consent.
    clickCheckBox(panel.findChild<QCheckBox *>("protoCheck"));
    QSignalSpy spy(&panel, signal.constData());
    QSignalSpy setupSpy(&panel, &KdInitDefaultActionItem::sigBeginSetup);

    QTest::mouseClick(panel.findChild<QPushButton *>(buttonName), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(setupSpy.count(), 0);
}

void TstKdInitDefaultActionItem::licenceLinkLogsItsSlot()
{
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    LogCapture log;
    QTest::mouseClick(button(&panel, "protoEnterBtn"), Qt::LeftButton);
    // The whole list is compared, so the click may log this line and nothing else.
    QCOMPARE(log.lines(), QStringList("void KdInitDefaultActionItem::on_protoEnterBtn_clicked()"));
}

void TstKdInitDefaultActionItem::disabledSetupButtonEmitsNothing()
{
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    QSignalSpy setupSpy(&panel, &KdInitDefaultActionItem::sigBeginSetup);
    auto setup = button(&panel, "setUpNowBtn");

    panel.setSetupEnabled(false);
    QTest::mouseClick(setup, Qt::LeftButton);
    QCOMPARE(setupSpy.count(), 0);

    // The box is still ticked, so this alone enables the button. The signal that follows shows
    // that the zero above came from the disabled state and not from a click that missed.
    panel.setSetupEnabled(true);
    QTest::mouseClick(setup, Qt::LeftButton);
    QCOMPARE(setupSpy.count(), 1);
}

void TstKdInitDefaultActionItem::arrowFollowsHeldButton()
{
    KdInitDefaultActionItem panel;
    QVERIFY(showAndWait(&panel));
    auto custom = button(&panel, "customEnterBtn");
    QSignalSpy customSpy(&panel, &KdInitDefaultActionItem::sigEnterCustom);
    const QPoint inside = custom->rect().center();
    // Widget coordinates start at 0,0, so a negative point lies outside the button.
    const QPoint outside(-20, -20);

    QTest::mousePress(custom, Qt::LeftButton, {}, inside);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow-click.png"));
    dragTo(custom, outside);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow.png"));
    dragTo(custom, inside);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow-click.png"));
    // Leaving before the release cancels the click, which is why customSpy stays at 0.
    dragTo(custom, outside);
    QTest::mouseRelease(custom, Qt::LeftButton, {}, outside);

    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow.png"));
    QCOMPARE(customSpy.count(), 0);

    // Held with the space bar it shows the click arrow as well.
    custom->setFocus();
    // A button pressed by the space bar clicks on key release, giving the first and only
    // sigEnterCustom.
    QTest::keyPress(custom, Qt::Key_Space);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow-click.png"));
    QTest::keyRelease(custom, Qt::Key_Space);
    QVERIFY(sameImage(custom->icon(), ":/icon/right-arrow.png"));
    QCOMPARE(customSpy.count(), 1);
}

// QTEST_MAIN creates the QApplication that widgets need. The .moc include must follow because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstKdInitDefaultActionItem)
#include "tst_kdinitdefaultactionitem.moc"
