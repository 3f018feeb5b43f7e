#include "kdsetupfinishedpage.h"
#include "kduitest.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace KdUiTest;

namespace {

QPushButton *finishButton(const KdSetUpFinishedPage &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("finisheBtn"));
}

QLabel *resultIcon(const KdSetUpFinishedPage &page)
{
    return page.findChild<QLabel *>(QStringLiteral("resultIcon"));
}

} // namespace

Q_DECLARE_METATYPE(QList<bool>)

class TstKdSetUpFinishedPage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void buttonPlacement();
    void smallLogoAboveTheTitleBar();
    void resultStates_data();
    void resultStates();
    void titleBarCloseInEitherState_data();
    void titleBarCloseInEitherState();
};

void TstKdSetUpFinishedPage::formObjects_data()
{
    addFormColumns();
    addFormRow("KdSetUpFinishedPage", "KdSetUpFinishedPage");
    addFormRow("verticalLayout_3", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("titleBar", "KdTitleBar");
    addFormRow("bgImgWdg", "QWidget", "", "", "Preferred/Preferred min=0x250 max=16777215x250");
    addFormRow("verticalLayout_2", "QVBoxLayout");
    addFormRow("topseperatorILabel", "QLabel", "", "", "Preferred/Fixed min=0x40 max=16777215x40");
    addFormRow("horizontalLayout", "QHBoxLayout");
    addFormRow("resultIcon", "QLabel", "", "", "Fixed/Fixed min=74x74 max=74x74");
    addFormRow("horizontalLayout_3", "QHBoxLayout");
    addFormRow("setupTipLabel", "QLabel", "font: 38px  \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);");
    addFormRow("actionWdg", "QWidget", "", "", "Preferred/Preferred min=0x160 max=16777215x160");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,60");
    addFormRow("horizontalLayout_2", "QHBoxLayout");
    addFormRow("finisheBtn", "QPushButton", primaryButtonStyle(22), "", "Fixed/Fixed min=240x56 max=240x56");
}

void TstKdSetUpFinishedPage::formObjects()
{
    KdSetUpFinishedPage page;
    verifyFormObject(&page);
}

void TstKdSetUpFinishedPage::buttonPlacement()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    const QRect buttonRect(finishButton(page)->mapTo(&page, QPoint(0, 0)), finishButton(page)->size());
    QCOMPARE(buttonRect.size(), QSize(240, 56));
    QCOMPARE(buttonRect.center().x(), 299);
    QCOMPARE(buttonRect.bottom(), 450 - 60 - 1);
}

void TstKdSetUpFinishedPage::smallLogoAboveTheTitleBar()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    const QPoint insideLogo(30, 20);
    auto logo = qobject_cast<QLabel *>(page.childAt(insideLogo));
    QVERIFY(logo);
    QVERIFY(logo->objectName().isEmpty());
    QCOMPARE(logo->parentWidget(), &page);
    QCOMPARE(logo->geometry(), QRect(25, 15, 140, 30));
    QVERIFY(sameImage(logo->pixmap(Qt::ReturnByValue), ":/icon/logo-small.png"));

    page.setSetupResult(false);
    QCOMPARE(page.childAt(insideLogo), logo);
}

void TstKdSetUpFinishedPage::resultStates_data()
{
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("invokes");

    const QString success = ":/icon/setup-success.png";
    const QString fail = ":/icon/setup-fail.png";
    QTest::newRow("never set") << QList<bool>() << success << "setup success" << "Immediate experience" << true;
    QTest::newRow("success") << QList<bool>{true} << success << "setup success" << "Immediate experience" << true;
    QTest::newRow("failure") << QList<bool>{false} << fail << "setup fail" << "close" << false;
    QTest::newRow("failure then success")
        << QList<bool>{false, true} << success << "setup success" << "Immediate experience" << true;
    QTest::newRow("back and forth")
        << QList<bool>{false, true, false, true, false} << fail << "setup fail" << "close" << false;
    QTest::newRow("failure twice") << QList<bool>{false, false} << fail << "setup fail" << "close" << false;
}

void TstKdSetUpFinishedPage::resultStates()
{
    QFETCH(QList<bool>, results);
    QFETCH(QString, icon);
    QFETCH(QString, verdict);
    QFETCH(QString, buttonText);
    QFETCH(bool, invokes);
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    for (bool result : results)
        page.setSetupResult(result);
    QSignalSpy invokeSpy(&page, &KdSetUpFinishedPage::sigInvokeApp);
    QSignalSpy closeSpy(&page, &KdSetUpFinishedPage::sigClosedClicked);

    QVERIFY(sameImage(resultIcon(page)->pixmap(Qt::ReturnByValue), icon));
    QCOMPARE(textOf(&page, "setupTipLabel"), verdict);
    QCOMPARE(finishButton(page)->text(), buttonText);
    QTest::mouseClick(finishButton(page), Qt::LeftButton);

    QCOMPARE(invokeSpy.count(), invokes ? 1 : 0);
    QCOMPARE(closeSpy.count(), invokes ? 0 : 1);
}

void TstKdSetUpFinishedPage::titleBarCloseInEitherState_data()
{
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << true;
    QTest::newRow("failure") << false;
}

void TstKdSetUpFinishedPage::titleBarCloseInEitherState()
{
    QFETCH(bool, success);
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    page.setSetupResult(success);
    QSignalSpy invokeSpy(&page, &KdSetUpFinishedPage::sigInvokeApp);
    QSignalSpy closeSpy(&page, &KdSetUpFinishedPage::sigClosedClicked);

    QTest::mouseClick(page.findChild<QPushButton *>("closeBtn"), Qt::LeftButton);

    QCOMPARE(closeSpy.count(), 1);
    QCOMPARE(invokeSpy.count(), 0);
}

QTEST_MAIN(TstKdSetUpFinishedPage)
#include "tst_kdsetupfinishedpage.moc"
