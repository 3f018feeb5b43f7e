// The uninstaller's window on its own: what it asks, that it cannot be
// closed while the removal runs, and how a refusal is shown (in Chinese,
// with the reason and the log's path) and ends the program.
#include "kdtestwidgets.h"

#include "kdrunlock.h"
#include "kduninstallwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace KdTest;

namespace {

// Names the current page by its object name, so the tests do not depend on the order of the pages.
// The stack must be called "pages"; the lookup result is used without a null check.
QString pageOf(const KdUninstallWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("pages"))->currentWidget()->objectName();
}

} // namespace

class TstKdUninstallWindow : public QObject
{
    Q_OBJECT

private slots:
    void asksFirst();
    void escapeCancels();
    void busyInstallationIsShownAndKeepsTheWindow();
};

void TstKdUninstallWindow::asksFirst()
{
    QTranslator translator;
    // Loaded before the window is built, because a text translated in a constructor keeps the
    // language that was active then.
    QVERIFY(loadCatalogue(&translator));
    // An empty request is enough here: the test looks at the question and starts no removal.
    KdUninstallWindow window(KdUninstaller::Request(), QStringLiteral("Acme Draw"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Acme Draw卸载程序"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("questionLabel"))->text(),
             QStringLiteral("确定要从此电脑中移除Acme Draw吗？"));
    auto *check = window.findChild<QCheckBox *>(QStringLiteral("addedFilesCheck"));
    QVERIFY(!check->isChecked());
    QCOMPARE(check->accessibleName(), QStringLiteral("同时删除我添加的文件"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(pageOf(window), QStringLiteral("confirmPage"));
    QCOMPARE(QApplication::focusWidget(), window.findChild<QPushButton *>(QStringLiteral("uninstallBtn")));
    QCOMPARE(window.size(), QSize(600, 450));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
}

// Nothing asked for, nothing done: the program ends with 0.
void TstKdUninstallWindow::escapeCancels()
{
    KdUninstallWindow window(KdUninstaller::Request(), QStringLiteral("Acme Draw"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    // Polls while events are processed, so the window may close on a later pass of the event loop.
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.exitCode(), 0);
}

// An installation of the product holds its lock: the removal waits, the
// window refuses to close meanwhile, then shows why nothing was removed.
void TstKdUninstallWindow::busyInstallationIsShownAndKeepsTheWindow()
{
    QTranslator translator;
    QVERIFY(loadCatalogue(&translator));
    QTemporaryDir product;
    QVERIFY(QDir(product.path()).mkpath(QStringLiteral("V1")));
    // The lock file lies in the product folder, one level above V1. Holding it here for the whole
    // test plays the part of a running installation.
    KdRunLock installation(product.filePath(QStringLiteral(".kdsetup.lock")));
    QVERIFY(installation.tryLock());
    KdUninstaller::Request request;
    request.versionFolder = product.filePath(QStringLiteral("V1"));
    request.program = request.versionFolder + QStringLiteral("/uninstall");
    request.installDir = QStringLiteral("Acme/Draw");

    KdUninstallWindow window(request, QStringLiteral("Acme Draw"));
    window.setLogFilePath(QStringLiteral("/tmp/kduninstall.log"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    // These checks follow the click without a wait, while the removal is still pending. close()
    // returns false when the window ignores the close event.
    QCOMPARE(pageOf(window), QStringLiteral("progressPage"));
    QVERIFY(window.isUninstalling());
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());

    // The 20 seconds must cover the time the removal itself waits for the lock before it gives up.
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(window), QStringLiteral("resultPage"), 20000);
    // The refusal has an exit code of its own, unlike the 0 of a cancelled run.
    QCOMPARE(window.exitCode(), 13);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("resultLabel"))->text(), QStringLiteral("卸载失败"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("detailLabel"))->text(),
             QStringLiteral("此程序正在安装，因此未删除任何内容。请在安装完成后重试。"));
    auto *log = window.findChild<QLineEdit *>(QStringLiteral("logPathEdit"));
    QVERIFY(log->isVisible());
    QCOMPARE(log->text(), QDir::toNativeSeparators(QStringLiteral("/tmp/kduninstall.log")));
    // The refusal must leave the version folder in place, as the text on the page promises.
    QVERIFY(QDir(request.versionFolder).exists());
    // With the result on show, the window has to accept the same close() it refused during the
    // removal.
    QVERIFY(window.close());
}

QTEST_MAIN(TstKdUninstallWindow)
#include "tst_kduninstallwindow.moc"
