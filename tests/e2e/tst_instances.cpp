// Two copies of the real installer for one product: the second says at
// start, before anything is clicked, that another installation is open,
// asks the first to come forward, and is free to install once the first
// has ended.
#include "kdtestinstaller.h"
#include "kdtestlog.h"
#include "kdtestsandbox.h"

#include <QProcess>
#include <QTest>

using namespace KdTest;

namespace {

bool waitForLine(const Sandbox &box, const QString &text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (indexOfLine(box.logLines(), text) >= 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

bool startInstaller(const Sandbox &box, QProcess &process)
{
    process.setProcessEnvironment(box.environment());
    process.start(installerPath(), QStringList());
    return process.waitForStarted();
}

const QString kHolds = QStringLiteral("this installer is the product's open installer");
const QString kOtherOpen = QStringLiteral("another installer of this product is open");
const QString kAskedToShow = QStringLiteral("another installer asked this window to show");
const QString kOtherEnded = QStringLiteral("the other installer has ended");

} // namespace

class TestInstances : public QObject
{
    Q_OBJECT

private slots:
    void secondInstallerSaysSoAtStart();
    void crashedInstallerLeavesNoMark();
};

void TestInstances::secondInstallerSaysSoAtStart()
{
    Sandbox box;
    QProcess first;
    QVERIFY(startInstaller(box, first));
    QVERIFY2(waitForLine(box, kHolds, 60000), qPrintable(box.logLines().join(QLatin1Char('\n'))));

    QProcess second;
    QVERIFY(startInstaller(box, second));
    QVERIFY2(waitForLine(box, kOtherOpen, 60000), qPrintable(box.logLines().join(QLatin1Char('\n'))));
    // The first is asked to come to the front, and both stay open: nothing
    // was clicked, nothing installs.
    QVERIFY2(waitForLine(box, kAskedToShow, 10000), qPrintable(box.logLines().join(QLatin1Char('\n'))));
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(second.state(), QProcess::Running);
    QCOMPARE(indexOfLine(box.logLines(), QStringLiteral("KdInitalPage::sigBeginSetup now")), -1);
    QCOMPARE(countLines(box.logLines(), kHolds), 1);

    first.kill();
    first.waitForFinished();
    QVERIFY2(waitForLine(box, kOtherEnded, 10000), qPrintable(box.logLines().join(QLatin1Char('\n'))));
    second.kill();
    second.waitForFinished();
}

// A killed installer's mark goes with its process: the next one holds it at once.
void TestInstances::crashedInstallerLeavesNoMark()
{
    Sandbox box;
    QProcess first;
    QVERIFY(startInstaller(box, first));
    QVERIFY(waitForLine(box, kHolds, 60000));
    first.kill();
    first.waitForFinished();

    QProcess next;
    QVERIFY(startInstaller(box, next));
    QTRY_COMPARE_WITH_TIMEOUT(countLines(box.logLines(), kHolds), 2, 60000);
    QCOMPARE(indexOfLine(box.logLines(), kOtherOpen), -1);
    next.kill();
    next.waitForFinished();
}

QTEST_MAIN(TestInstances)
#include "tst_instances.moc"
