// Failed installations through the real engine, as the user sees them: the
// result page names the class of the failure in Chinese and shows the log
// file, which keeps the engine's English lines. The disks that fail are
// real: small tmpfs mounts (root only; skipped otherwise).
#include "kdtestfiles.h"
#include "kdtestinstaller.h"
#include "kdtestlog.h"
#include "kdtestsandbox.h"

#include "kdextractzip.h"
#include "kdlog.h"
#include "kdrunlock.h"
#include "kdsetupconfig.h"
#include "kdsetupfinishedpage.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace KdTest;

namespace {

QString shownReason(const QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("failureReasonLabel"))->text();
}

QString shownLogPath(const QWidget *window)
{
    return window->findChild<QLineEdit *>(QStringLiteral("logPathEdit"))->text();
}

QStringList logFileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace


class TestWizardFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failedDiskShowsReason_data();
    void failedDiskShowsReason();
    void engineFailureShowsReason_data();
    void engineFailureShowsReason();

private:
    QTranslator m_catalogue;
    // One log per process, as in the installer: opened once, outside the
    // rows' sandboxes, so every row's lines reach the same file.
    QString m_logFile;
};

void TestWizardFailure::initTestCase()
{
    QVERIFY(m_catalogue.load(QStringLiteral(":/translation/setup_zh.qm")));
    QCoreApplication::installTranslator(&m_catalogue);
    initLog();
    m_logFile = currentLogFilePath();
    QVERIFY(!m_logFile.isEmpty());
}

void TestWizardFailure::cleanupTestCase()
{
    qInstallMessageHandler(nullptr);
}

void TestWizardFailure::failedDiskShowsReason_data()
{
    QTest::addColumn<QString>("mountOptions");
    QTest::addColumn<bool>("byButton");   // else the command-line path, which checks no space
    QTest::addColumn<KdFailure::Reason>("reason");
    QTest::addColumn<QString>("logLine");
    // The space check passes on the welcome page; writing is refused.
    QTest::newRow("read-only folder") << "ro,size=512m" << true << KdFailure::Reason::CannotWrite
                                      << "create install dir fail";
    // Too small for the payload: only the command line starts it.
    QTest::newRow("full disk") << "size=256k" << false << KdFailure::Reason::NotEnoughSpace << "disk full";
}

void TestWizardFailure::failedDiskShowsReason()
{
    QFETCH(QString, mountOptions);
    QFETCH(bool, byButton);
    QFETCH(KdFailure::Reason, reason);
    QFETCH(QString, logLine);

    Sandbox box;
    QVERIFY(box.isValid());
    box.enterProcess();
    TmpfsMount disk(box.base(), mountOptions);
    if (!disk.isMounted())
        QSKIP("mounting a tmpfs needs root");
    const QString logFile = m_logFile;

    auto *window = new MainWindow;
    window->setLogFilePath(logFile);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *stack = window->findChild<QStackedLayout *>();
    if (byButton) {
        auto *dirInput = window->findChild<QLineEdit *>(QStringLiteral("dirInput"));
        dirInput->setText(box.base());
        auto *oneClick = window->findChild<QPushButton *>(QStringLiteral("setUpNowBtn"));
        QVERIFY(oneClick->isEnabled());
        QTest::keyClick(oneClick, Qt::Key_Return);
    } else {
        KdSetupConfig config(installerConfigPath());
        window->setUserDefinePath(box.base() + QLatin1Char('/') + config.installDir() + QStringLiteral("/0.0.1"));
    }
    QCOMPARE(stack->currentIndex(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), 3, 120000);

    QCOMPARE(shownReason(window), KdSetUpFinishedPage::reasonText(reason));
    QVERIFY(!shownReason(window).isEmpty());
    QCOMPARE(shownLogPath(window), logFile);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("finisheBtn"))->text(), QStringLiteral("关闭"));
    // Closing the page ends the program with the failure's code, in update mode too.
    QCOMPARE(window->exitCode(), KdFailure::exitCode(reason));
    delete window;

    // The log stays in English; the translated sentence is not in it.
    const QStringList lines = logFileLines(logFile);
    QVERIFY2(indexOfLine(lines, logLine) >= 0, qPrintable(logLine));
    QCOMPARE(indexOfLine(lines, KdSetUpFinishedPage::reasonText(reason)), -1);
}

// Failures the controller decides, each through the real controller; the
// page is given what the main window gives it.
void TestWizardFailure::engineFailureShowsReason_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<KdFailure::Reason>("reason");
    QTest::addColumn<QString>("shown");
    // A payload that is not a ZIP archive.
    QTest::newRow("damaged package") << "damaged" << KdFailure::Reason::DamagedPackage << "安装包已损坏。";
    // Another installer of the product holds its lock for longer than a run waits.
    QTest::newRow("held lock") << "lock" << KdFailure::Reason::AnotherInstallRunning
                               << "本产品的另一个安装程序正在运行。";
    // A version that is no single folder name.
    QTest::newRow("unusable configuration") << "config" << KdFailure::Reason::UnusableConfiguration
                                            << "安装配置无法使用。";
}

void TestWizardFailure::engineFailureShowsReason()
{
    QFETCH(QString, failure);
    QFETCH(KdFailure::Reason, reason);
    QFETCH(QString, shown);
    Sandbox box;
    QVERIFY(box.isValid());
    box.enterProcess();
    QString zipPath = payloadZipPath();
    QString configPath = installerConfigPath();
    KdSetupConfig config(configPath);
    std::unique_ptr<KdRunLock> lock;
    if (failure == QLatin1String("damaged")) {
        zipPath = box.path() + QStringLiteral("/damaged.zip");
        QFile source(payloadZipPath());
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.read(64 * 1024);
        bytes.replace(0, 4, "XXXX");
        QFile target(zipPath);
        QVERIFY(target.open(QIODevice::WriteOnly));
        QCOMPARE(target.write(bytes), qint64(bytes.size()));
    } else if (failure == QLatin1String("lock")) {
        const QString product = box.base() + QLatin1Char('/') + config.installDir();
        QVERIFY(QDir().mkpath(product));
        lock.reset(new KdRunLock(product + QStringLiteral("/.kdsetup.lock")));
        QVERIFY(lock->tryLock());
    } else {
        QFile source(configPath);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray xml = source.readAll();
        const QByteArray version = "<DisplayVersion>" + config.DisplayVersion().toUtf8() + "</DisplayVersion>";
        QVERIFY(xml.contains(version));
        xml.replace(version, "<DisplayVersion>..</DisplayVersion>");
        configPath = box.path() + QStringLiteral("/installConfig.xml");
        QFile target(configPath);
        QVERIFY(target.open(QIODevice::WriteOnly));
        QCOMPARE(target.write(xml), qint64(xml.size()));
    }
    const QMap<QString, QByteArray> before = treeFiles(box.path());

    KdExtractZip controller(zipPath, configPath);
    controller.setInstallPath(box.base());
    QSignalSpy finished(&controller, &KdExtractZip::sigSetupFinished);
    controller.begineExtract();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(controller.failureReason(), reason);
    // Refused before the payload is touched: nothing in the sandbox changed.
    if (failure != QLatin1String("damaged"))
        QCOMPARE(treeFiles(box.path()), before);

    KdSetUpFinishedPage page;
    page.setSetupResult(false);
    page.setFailureReason(controller.failureReason());
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("failureReasonLabel"))->text(), shown);
}

QTEST_MAIN(TestWizardFailure)
#include "tst_wizardfailure.moc"
