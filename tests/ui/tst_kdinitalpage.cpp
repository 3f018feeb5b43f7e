#include "kdinitalpage.h"
#include "kduitest.h"

#include "kdinitcustomactionitem.h"
#include "kdinitdefaultactionitem.h"
#include "kdtitlebar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace KdUiTest;

namespace {

const qint64 need = 227376699;

QPushButton *button(const KdInitalPage &page, const char *name)
{
    return page.findChild<QPushButton *>(QLatin1String(name));
}

QStackedWidget *stack(const KdInitalPage &page)
{
    return page.findChild<QStackedWidget *>(QStringLiteral("stackWdg"));
}

bool quickSetupEnabled(const KdInitalPage &page)
{
    return button(page, "setUpNowBtn")->isEnabled();
}

bool customSetupEnabled(const KdInitalPage &page)
{
    return button(page, "setupBtn")->isEnabled();
}

// click() rather than the mouse: the box sits on a panel that may be hidden.
void toggleConsent(const KdInitalPage &page)
{
    page.findChild<QCheckBox *>(QStringLiteral("protoCheck"))->click();
}

} // namespace

class TstKdInitalPage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void logoAndPanelsPlacement();
    void panelsInTheStack();
    void panelSwitchingKeepsContents();
    void setSpaceEnablesBothButtons_data();
    void setSpaceEnablesBothButtons();
    void setSpaceWinsAfterConsent();
    void consentWinsAfterSetSpace();
    void relaysPanelSignals_data();
    void relaysPanelSignals();
    void relaysTypedPath();
    void installPathIsTheCustomPanels();
};

void TstKdInitalPage::formObjects_data()
{
    addFormColumns();
    addFormRow("KdInitalPage", "KdInitalPage");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("titleBar", "KdTitleBar");
    addFormRow("bgImgWdg", "QWidget");
    addFormRow("verticalLayout_2", "QVBoxLayout");
    addFormRow("separatorItem", "QLabel");
    addFormRow("horizontalLayout", "QHBoxLayout");
    addFormRow("bgImageLabel", "QLabel");
    addFormRow("stackWdg", "QStackedWidget", "", "", "Preferred/Preferred min=0x160 max=16777215x160");
    addFormRow("actionWdgPage1", "QWidget");
}

void TstKdInitalPage::formObjects()
{
    KdInitalPage page;
    verifyFormObject(&page);
}

void TstKdInitalPage::logoAndPanelsPlacement()
{
    KdInitalPage page;
    QVERIFY(showAndWait(&page));

    auto separator = page.findChild<QLabel *>("separatorItem");
    QCOMPARE(separator->height(), 50);
    QVERIFY(separator->text().isEmpty());
    auto logo = page.findChild<QLabel *>("bgImageLabel");
    QVERIFY(sameImage(logo->pixmap(Qt::ReturnByValue), ":/icon/logo-normal.png"));
    const QRect logoRect(logo->mapTo(&page, QPoint(0, 0)), logo->size());
    QVERIFY2(qAbs(logoRect.center().x() - 300) <= 1, qPrintable(QString::number(logoRect.center().x())));
    QVERIFY(logoRect.top() > separator->mapTo(&page, QPoint(0, 0)).y() + 50 - 1);

    // Both panels fill the lower 160 pixels.
    QCOMPARE(page.findChild<KdInitDefaultActionItem *>()->size(), QSize(600, 160));
    QCOMPARE(button(page, "setUpNowBtn")->size(), QSize(240, 56));
}

void TstKdInitalPage::panelsInTheStack()
{
    KdInitalPage page;
    QStackedWidget *panels = stack(page);
    QCOMPARE(panels->count(), 2);
    QVERIFY(qobject_cast<KdInitDefaultActionItem *>(panels->widget(0)));
    QVERIFY(qobject_cast<KdInitCustomActionItem *>(panels->widget(1)));
    QCOMPARE(panels->currentIndex(), 0);
    // The designer placeholder left the stack but still belongs to it, hidden.
    auto placeholder = page.findChild<QWidget *>("actionWdgPage1");
    QVERIFY(placeholder);
    QCOMPARE(panels->indexOf(placeholder), -1);
    QVERIFY(placeholder->isHidden());
}

void TstKdInitalPage::panelSwitchingKeepsContents()
{
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    page.setSpace(need, need);
    QWidget *custom = stack(page)->widget(1);

    QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);
    QCOMPARE(stack(page)->currentIndex(), 1);
    QLineEdit *input = page.findChild<QLineEdit *>("dirInput");
    input->setFocus();
    QTest::keyClick(input, Qt::Key_End);
    QTest::keyClicks(input, "x");
    const QString typed = input->text();

    QTest::mouseClick(button(page, "backBtn"), Qt::LeftButton);
    QCOMPARE(stack(page)->currentIndex(), 0);
    QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);

    QCOMPARE(stack(page)->currentWidget(), custom);
    QCOMPARE(input->text(), typed);
    QCOMPARE(page.installPath(), typed);
    QCOMPARE(textOf(&page, "needSpaceLabel"), QString("need space:216MB"));
    QVERIFY(!customSetupEnabled(page));
}

void TstKdInitalPage::setSpaceEnablesBothButtons_data()
{
    QTest::addColumn<qint64>("freeSpace");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("freeText");
    QTest::newRow("equal") << need << false << "availble space:216MB";
    QTest::newRow("one byte more") << need + 1 << true << "availble space:216MB";
    QTest::newRow("less") << qint64(1048576) << false << "availble space:1MB";
    QTest::newRow("none") << qint64(0) << false << "availble space:0B";
    QTest::newRow("plenty") << qint64(50) * 1073741824 << true << "availble space:50GB";
}

void TstKdInitalPage::setSpaceEnablesBothButtons()
{
    QFETCH(qint64, freeSpace);
    QFETCH(bool, enabled);
    QFETCH(QString, freeText);
    KdInitalPage page;

    page.setSpace(need, freeSpace);

    QCOMPARE(quickSetupEnabled(page), enabled);
    QCOMPARE(customSetupEnabled(page), enabled);
    QCOMPARE(textOf(&page, "needSpaceLabel"), QString("need space:216MB"));
    QCOMPARE(textOf(&page, "avaibleSpaceLabel"), freeText);
}

void TstKdInitalPage::setSpaceWinsAfterConsent()
{
    KdInitalPage page;
    page.setSpace(need, need + 1);
    toggleConsent(page);
    QVERIFY(!quickSetupEnabled(page));
    QVERIFY(customSetupEnabled(page));

    page.setSpace(need, need + 1);

    QVERIFY(quickSetupEnabled(page));
    QVERIFY(!page.findChild<QCheckBox *>("protoCheck")->isChecked());
}

void TstKdInitalPage::consentWinsAfterSetSpace()
{
    KdInitalPage page;
    toggleConsent(page);
    page.setSpace(need, need - 1);
    QVERIFY(!quickSetupEnabled(page));

    toggleConsent(page);

    QVERIFY(quickSetupEnabled(page));
    QVERIFY(!customSetupEnabled(page));
}

void TstKdInitalPage::relaysPanelSignals_data()
{
    QTest::addColumn<bool>("customPanel");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("title bar close") << false << "closeBtn" << QByteArray(SIGNAL(sigClosedClicked()));
    QTest::newRow("licence link") << false << "protoEnterBtn" << QByteArray(SIGNAL(sigEnterLicense()));
    QTest::newRow("one key setup") << false << "setUpNowBtn" << QByteArray(SIGNAL(sigBeginSetup()));
    QTest::newRow("custom setup") << true << "setupBtn" << QByteArray(SIGNAL(sigBeginSetup()));
}

void TstKdInitalPage::relaysPanelSignals()
{
    QFETCH(bool, customPanel);
    QFETCH(QString, buttonName);
    QFETCH(QByteArray, signal);
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    if (customPanel)
        QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);
    QSignalSpy spy(&page, signal.constData());
    QSignalSpy minSpy(&page, &KdInitalPage::sigMinClicked);

    QTest::mouseClick(page.findChild<QPushButton *>(buttonName), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(minSpy.count(), 0);
    QVERIFY(page.isVisible());
}

void TstKdInitalPage::relaysTypedPath()
{
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);
    QSignalSpy spy(&page, &KdInitalPage::sigInstallPathChanged);
    QLineEdit *input = page.findChild<QLineEdit *>("dirInput");
    input->setFocus();
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);

    QTest::keyClicks(input, "/tmp/a");

    QCOMPARE(spy.count(), 6);
    QCOMPARE(spy.last().at(0).toString(), QString("/tmp/a"));
    QCOMPARE(page.installPath(), QString("/tmp/a"));
}

void TstKdInitalPage::installPathIsTheCustomPanels()
{
    KdInitalPage page;
    auto custom = page.findChild<KdInitCustomActionItem *>();
    QVERIFY(!page.installPath().isEmpty());
    QCOMPARE(page.installPath(), custom->installPath());
    custom->slotSetInstallPath("/srv/x");
    QCOMPARE(page.installPath(), QString("/srv/x"));
}

QTEST_MAIN(TstKdInitalPage)
#include "tst_kdinitalpage.moc"
