// The wizard in-process, driven like a user: choose a directory, one click,
// wait for the result page, start the product from it.
#include "kdtestinstaller.h"
#include "kdtestsandbox.h"
#include "kdtestwidgets.h"

#include "kdsetupconfig.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace KdTest;

class TestWizard : public QObject
{
    Q_OBJECT

private slots:
    void oneClickInstallThenStart_data();
    void oneClickInstallThenStart();
    void closeRefusedWhileInstalling();
};

void TestWizard::oneClickInstallThenStart_data()
{
    QTest::addColumn<bool>("breakTarget");
    QTest::addColumn<bool>("expectSuccess");
    QTest::newRow("installs and starts") << false << true;
    // A file where the product folder belongs: the installation fails and the
    // result page's button only quits.
    QTest::newRow("fails and quits") << true << false;
}

void TestWizard::oneClickInstallThenStart()
{
    QFETCH(bool, breakTarget);
    QFETCH(bool, expectSuccess);

    Sandbox box;
    box.enterProcess();
    KdSetupConfig config(installerConfigPath());
    const QString productDir = box.base() + QLatin1Char('/') + config.installDir();
    const QString versionDir = productDir + QLatin1Char('/') + config.DisplayVersion();
    if (breakTarget) {
        QDir().mkpath(QFileInfo(productDir).path());
        QFile blocker(productDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    auto *window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *stack = window->findChild<QStackedLayout *>();

    // The custom panel's directory field, then the one-click button.
    auto *dirInput = window->findChild<QLineEdit *>(QStringLiteral("dirInput"));
    dirInput->clear();
    QTest::keyClicks(dirInput, box.base());
    auto *oneClick = window->findChild<QPushButton *>(QStringLiteral("setUpNowBtn"));
    QVERIFY(oneClick->isVisible());
    QVERIFY(oneClick->isEnabled());
    QTest::mouseClick(oneClick, Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), 3, 120000);
    QCOMPARE(QFileInfo(versionDir + QLatin1Char('/') + config.appLauncher()).isExecutable(), expectSuccess);

    auto *finish = window->findChild<QPushButton *>(QStringLiteral("finisheBtn"));
    QCOMPARE(finish->text(), expectSuccess ? QStringLiteral("Immediate experience") : QStringLiteral("close"));
    QTimer::singleShot(0, finish, [finish] { QTest::mouseClick(finish, Qt::LeftButton); });
    QCOMPARE(KdTest::execWithWatchdog(30000), 0);
    delete window;

    QFile trace(box.dataHome() + QStringLiteral("/Lumenhall/launcher.log"));
    if (expectSuccess) {
        QTRY_VERIFY_WITH_TIMEOUT(trace.exists(), 10000);
    } else {
        QTest::qWait(200);
        QVERIFY(!trace.exists());
    }
}

// Alt+F4, the task bar's close and the fallback session management all
// arrive as a close event: refused from the click to the result, so no run
// is cut off half-way; accepted again on the result page.
void TestWizard::closeRefusedWhileInstalling()
{
    Sandbox box;
    box.enterProcess();
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *stack = window->findChild<QStackedLayout *>();
    auto *dirInput = window->findChild<QLineEdit *>(QStringLiteral("dirInput"));
    dirInput->setText(box.base());
    QVERIFY(!window->isInstalling());

    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("setUpNowBtn")), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 2);
    QVERIFY(window->isInstalling());
    // The controller waits a second before it unpacks: the run is under way.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QTest::qWait(300);
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), 3, 120000);
    QVERIFY(!window->isInstalling());
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
