// The main window as a frame (size, flags, dragging, page switching) and as
// the page flow that wires the pages to the installation controller.
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestsandbox.h"
#include "kdtestwidgets.h"

#include "kdextractzip.h"
#include "kdfocusring.h"
#include "kdlog.h"
#include "kdinitalpage.h"
#include "kdinitcustomactionitem.h"
#include "kdlinkregedit.h"
#include "kdpath.h"
#include "kdregistry.h"
#include "kdsetupconfig.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"
#include "kdsystem.h"
#include "kdtitlebar.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScopeGuard>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace KdTest;

// Most tests reach the pages and the controller through findChild and drive them by their signals
// and slots, which checks the window's wiring without a real installation. The last two tests with
// a Sandbox, windowAnswersWhileFinishing and successSaysWhenNoDesktopShortcutWasMade, run the
// whole installation and so wait up to two minutes.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void frameIsFixedAndFrameless();
    void dragging_data();
    void dragging();
    void pagesInIndexOrder();
    void showPageOutOfRange_data();
    void showPageOutOfRange();
    void startShowsNeedAndFreeSpace();
    void progressPageStatusAndDisabledClose();
    void licenceRoundTrip();
    void changedDirectoryReachesController();
    void proposesTheEarlierInstallationsFolder_data();
    void proposesTheEarlierInstallationsFolder();
    void closeButtonsQuit_data();
    void closeButtonsQuit();
    void finishedShowsResultPage_data();
    void finishedShowsResultPage();
    void percentReachesProgressPage();
    void successPaintsFullProgressFirst();
    void failureShowsReasonAndLog();
    void windowIconAndCentredOnScreen();
    void titleStaysOnScreenWhileDragging_data();
    void titleStaysOnScreenWhileDragging();
    void escapeReturnsFocusToTheOpener_data();
    void escapeReturnsFocusToTheOpener();
    void progressPageFocusIsOffTheTitleBar();
    void secondInstallerIsToldAtStart();
    void windowAnswersWhileFinishing();
    void successSaysWhenNoDesktopShortcutWasMade_data();
    void successSaysWhenNoDesktopShortcutWasMade();

private:
    // Finds the stack by type and not by name, so it relies on the page stack being the first
    // QStackedLayout in the window's tree. The result is null if there is none; pagesInIndexOrder
    // checks that.
    static QStackedLayout *stackOf(MainWindow *window);
    // The index is 0 for the welcome page, 1 for the licence, 2 for the progress and 3 for the
    // result. The tests use these bare numbers, so a change of the page order touches them all.
    static int currentPage(MainWindow *window) { return stackOf(window)->currentIndex(); }
};

QStackedLayout *TestMainWindow::stackOf(MainWindow *window)
{
    return window->findChild<QStackedLayout *>();
}

void TestMainWindow::cleanup()
{
    KD_VERIFY_NO_TOP_LEVEL_WIDGETS();
}

void TestMainWindow::frameIsFixedAndFrameless()
{
    MainWindow window;
    QVERIFY(window.isWindow());
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(window.minimumSize(), QSize(600, 450));
    QCOMPARE(window.maximumSize(), QSize(600, 450));
    QVERIFY(KdTest::showAndWait(&window));
    QCOMPARE(window.size(), QSize(600, 450));
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
}

void TestMainWindow::dragging_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("released");
    QTest::addColumn<QPoint>("moveAfterPress");
    // Measured from where the window stood after the first move, not from the start, so zero means
    // that the window stayed put once the button was released.
    QTest::addColumn<QPoint>("moveAfterRelease");

    QTest::newRow("left drags") << int(Qt::LeftButton) << int(Qt::LeftButton) << QPoint(25, 40) << QPoint(0, 0);
    QTest::newRow("right does not") << int(Qt::RightButton) << int(Qt::RightButton) << QPoint(0, 0) << QPoint(0, 0);
    // The drag starts with the left button and ends with the release of the right one: the window
    // must let go on a release without asking which button it was.
    QTest::newRow("any release ends the drag")
        << int(Qt::LeftButton) << int(Qt::RightButton) << QPoint(25, 40) << QPoint(0, 0);
}

void TestMainWindow::dragging()
{
    QFETCH(int, pressed);
    QFETCH(int, released);
    QFETCH(QPoint, moveAfterPress);
    QFETCH(QPoint, moveAfterRelease);

    MainWindow window;
    window.move(100, 100);
    QVERIFY(KdTest::showAndWait(&window));
    // Read after showing, because the window need not end up exactly where move() put it; the test
    // compares differences, not absolute positions.
    const QPoint start = window.pos();
    // An empty spot of the welcome page, below the title bar: it takes no press itself.
    const QPoint grab(20, 80);
    // childAt() gives the deepest child under the point, the widget a real press would reach. The
    // press has to travel up from there to the window for the drag to begin.
    QWidget *target = window.childAt(grab);
    QVERIFY(target);

    QTest::mousePress(target, Qt::MouseButton(pressed), Qt::NoModifier, target->mapFrom(&window, grab));
    // The pointer goes from (20,80) to (45,120) in window coordinates, so a left drag must move
    // the window by exactly (25,40).
    KdTest::dragTo(target, target->mapFrom(&window, grab + QPoint(25, 40)));
    QCOMPARE(window.pos() - start, moveAfterPress);

    const QPoint afterPress = window.pos();
    QTest::mouseRelease(target, Qt::MouseButton(released), Qt::NoModifier, target->mapFrom(&window, grab));
    // The pointer moves on with the drag already ended; a window that still held its grab point
    // would follow it.
    KdTest::dragTo(target, target->mapFrom(&window, grab + QPoint(60, 60)));
    QCOMPARE(window.pos() - afterPress, moveAfterRelease);
}

void TestMainWindow::pagesInIndexOrder()
{
    MainWindow window;
    QStackedLayout *stack = stackOf(&window);
    QVERIFY(stack);
    QCOMPARE(stack->count(), 4);
    QVERIFY(qobject_cast<KdInitalPage *>(stack->widget(0)));
    QVERIFY(qobject_cast<KdLicensePage *>(stack->widget(1)));
    QVERIFY(qobject_cast<KdSetUpPage *>(stack->widget(2)));
    QVERIFY(qobject_cast<KdSetUpFinishedPage *>(stack->widget(3)));
    QCOMPARE(stack->currentIndex(), 0);
    // The pages and the controller are the window's children.
    QVERIFY(window.findChild<KdExtractZip *>(QString(), Qt::FindDirectChildrenOnly));
}

void TestMainWindow::showPageOutOfRange_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    QTest::newRow("licence") << 1 << 1;
    QTest::newRow("last") << 3 << 3;
    // With four pages the valid indexes are 0 to 3, so 4 is the first one too many. The three
    // invalid rows expect 2, the page shown beforehand.
    QTest::newRow("count") << 4 << 2;
    QTest::newRow("far") << 99 << 2;
    QTest::newRow("negative") << -1 << 2;
}

void TestMainWindow::showPageOutOfRange()
{
    QFETCH(int, index);
    QFETCH(int, expected);
    MainWindow window;
    // Starts from page 2 and not from the initial page 0, so that a bad index falling back to the
    // first page would be told apart from one that is ignored.
    window.slotShowPage(2);
    window.slotShowPage(index);
    QCOMPARE(currentPage(&window), expected);
}

void TestMainWindow::startShowsNeedAndFreeSpace()
{
    MainWindow window;
    auto *controller = window.findChild<KdExtractZip *>();
    auto *welcome = window.findChild<KdInitalPage *>();
    // The controller knows the default directory of the custom panel.
    QCOMPARE(controller->installPath(), welcome->installPath());
    // The default directory ends with a slash, which the comparison requires as well.
    QCOMPARE(welcome->installPath(), KdSystem::programFilesFolder() + QLatin1Char('/'));
    QVERIFY(controller->unzipFileSize() > 0);
    QCOMPARE(controller->driverSpace(), KdSystem::freeSpace(welcome->installPath()));

    // The custom panel shows both figures before the user does anything.
    const QString need = KdTest::textOf(&window, QStringLiteral("needSpaceLabel"));
    const QString free = KdTest::textOf(&window, QStringLiteral("avaibleSpaceLabel"));
    // "need space:" has 11 characters and "availble space:" has 15, so the size checks demand a
    // figure after the prefix.
    QVERIFY2(need.startsWith(QLatin1String("need space:")) && need.size() > 11, qPrintable(need));
    QVERIFY2(free.startsWith(QLatin1String("availble space:")) && free.size() > 15, qPrintable(free));
    // There is room on the test machine, so the install buttons are enabled.
    auto *setupBtn = window.findChild<QPushButton *>(QStringLiteral("setupBtn"));
    QVERIFY(setupBtn->isEnabled());
}

void TestMainWindow::progressPageStatusAndDisabledClose()
{
    MainWindow window;
    auto *progress = window.findChild<KdSetUpPage *>();
    QCOMPARE(KdTest::textOf(progress, QStringLiteral("setupingLable")), QStringLiteral("Setuping..."));
    // Searched from the progress page down, because other pages have a title bar with a closeBtn
    // too and a search from the window could find one of those.
    auto *close = progress->findChild<KdTitleBar *>()->findChild<QPushButton *>(QStringLiteral("closeBtn"));
    QVERIFY(!close->isEnabled());
    QSignalSpy closed(progress, &KdSetUpPage::sigClosedClicked);
    window.slotShowPage(2);
    QVERIFY(KdTest::showAndWait(&window));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed.count(), 0);
}

void TestMainWindow::licenceRoundTrip()
{
    MainWindow window;
    auto *welcome = window.findChild<KdInitalPage *>();
    auto *licence = window.findChild<KdLicensePage *>();
    // The page's signal is emitted directly, so this tests the window's connection and not the
    // link that normally triggers it.
    emit welcome->sigEnterLicense();
    QCOMPARE(currentPage(&window), 1);
    emit licence->sigCloseLicense();
    QCOMPARE(currentPage(&window), 0);
}

void TestMainWindow::changedDirectoryReachesController()
{
    KdTest::LogCapture log;
    MainWindow window;
    auto *controller = window.findChild<KdExtractZip *>();
    QSignalSpy changed(controller, &KdExtractZip::installPathChanged);
    auto *input = window.findChild<QLineEdit *>(QStringLiteral("dirInput"));
    QVERIFY(input);
    // setText() emits textChanged but not textEdited, so the path must follow changes made by code
    // as well as typing. One change has to give exactly one installPathChanged.
    input->setText(QStringLiteral("/tmp/elsewhere"));
    QCOMPARE(controller->installPath(), QStringLiteral("/tmp/elsewhere"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(log.lines().contains(QStringLiteral("input dir changed")));
    QCOMPARE(controller->driverSpace(), KdSystem::freeSpace(QStringLiteral("/tmp/elsewhere")));
    // Nothing installs just because the directory changed.
    QCOMPARE(currentPage(&window), 0);
}

// An update goes where the earlier version lies: the uninstall entry's
// recorded folder, when it still exists; otherwise Program Files.
void TestMainWindow::proposesTheEarlierInstallationsFolder_data()
{
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<bool>("exists");
    // Empty means that the recorded folder is no use and the proposal falls back to Program Files.
    QTest::addColumn<QString>("recordedBelow");  // below the sandbox: the recorded base
    QTest::newRow("InstallString") << "InstallString" << true << "/apps/";
    QTest::newRow("InstallLocation") << "InstallLocation" << true << "/apps/";
    QTest::newRow("folder gone") << "InstallString" << false << "";
    // A folder of another layout says nothing about where to install.
    QTest::newRow("not below installDir") << "InstallString" << true << "";
}

void TestMainWindow::proposesTheEarlierInstallationsFolder()
{
    QFETCH(QString, valueName);
    QFETCH(bool, exists);
    QFETCH(QString, recordedBelow);
    Sandbox box;
    QVERIFY(box.isValid());
    // Entered before the registry is written and before the window is built, so that both work
    // with the same surroundings.
    box.enterProcess();
    const KdSetupConfig config(KdSetupConfig::defaultConfigPath());
    const QString base = box.path() + QStringLiteral("/apps/");
    // The usable rows record box/apps/, then installDir, then V1.0.0, and the window must cut the
    // last two parts off to propose box/apps/. The "folder gone" row records the same path without
    // creating it. The last row creates elsewhere/V1.0.0, which has no installDir part to cut off.
    const QString version = recordedBelow.isEmpty() && exists
        ? box.path() + QStringLiteral("/elsewhere/V1.0.0")
        : base + config.installDir() + QStringLiteral("/V1.0.0");
    if (exists)
        QVERIFY(QDir().mkpath(version));
    const QChar sep = KdPath::nativeSeparator();
    // Written before the window exists, because the proposal is already in the input field when
    // the constructor returns. The value has native separators and a trailing one, which the
    // window has to cope with when it takes the path apart.
    QVERIFY(KdRegistry::setValue(KdLinkRegedit::uninstallKey(config.regeditDir()), valueName,
                                 KdPath::withTrailingSeparator(KdPath::toSeparators(version, sep), sep)));

    MainWindow window;
    const QString expected = recordedBelow.isEmpty()
        ? KdInitCustomActionItem::defaultInstallPath(KdSystem::programFilesFolder(), sep)
        : KdPath::toSeparators(box.path() + recordedBelow, sep);
    // The field and the controller are both checked, since a proposal shown but not passed on
    // would install somewhere else.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("dirInput"))->text(), expected);
    QCOMPARE(window.findChild<KdExtractZip *>()->installPath(), expected);
}

void TestMainWindow::closeButtonsQuit_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("welcome") << 0;
    QTest::newRow("result") << 3;
}

void TestMainWindow::closeButtonsQuit()
{
    QFETCH(int, page);
    auto window = std::make_unique<MainWindow>();
    window->slotShowPage(page);
    QVERIFY(KdTest::showAndWait(window.get()));
    QWidget *shown = stackOf(window.get())->currentWidget();
    auto *close = shown->findChild<KdTitleBar *>()->findChild<QPushButton *>(QStringLiteral("closeBtn"));
    QVERIFY(close->isEnabled());

    // The click must end the event loop; the watchdog only stops a hang.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    // The click is queued with a zero timer and so runs inside the event loop; a quit requested
    // before the loop starts would have no effect. An ordinary quit returns 0.
    QCOMPARE(KdTest::execWithWatchdog(10000), 0);
}

void TestMainWindow::finishedShowsResultPage_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("buttonText");
    QTest::newRow("success") << true << QStringLiteral("Immediate experience");
    QTest::newRow("failure") << false << QStringLiteral("close");
}

void TestMainWindow::finishedShowsResultPage()
{
    QFETCH(bool, success);
    QFETCH(QString, buttonText);
    MainWindow window;
    window.slotShowPage(2);
    auto *controller = window.findChild<KdExtractZip *>();
    emit controller->sigSetupFinished(success, QStringLiteral("an error text shown nowhere"));
    // Waits for the page, because after a success the switch comes only when the event loop runs
    // again.
    QTRY_COMPARE(currentPage(&window), 3);
    auto *result = window.findChild<KdSetUpFinishedPage *>();
    QCOMPARE(KdTest::textOf(result, QStringLiteral("finisheBtn")), buttonText);
    // The search covers the labels of all pages, hidden ones included, so the raw error text may
    // not turn up on a page out of sight either.
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    for (const QLabel *label : labels)
        QVERIFY(!label->text().contains(QLatin1String("shown nowhere")));
}

void TestMainWindow::percentReachesProgressPage()
{
    MainWindow window;
    auto *controller = window.findChild<KdExtractZip *>();
    auto *progress = window.findChild<KdSetUpPage *>();
    controller->slotProgress(37, 100);
    QCOMPARE(KdTest::textOf(progress, QStringLiteral("progressPercentLabel")), QStringLiteral("37%"));
    QCOMPARE(progress->findChild<QSlider *>(QStringLiteral("progressBar"))->value(), 37);
}

namespace {

// Records the text of a label each time it is painted.
class PaintedTexts : public QObject
{
public:
    // The filter needs no removal: Qt drops an event filter when the filter object is destroyed.
    // The label must outlive the last paint that is to be recorded.
    explicit PaintedTexts(QLabel *label)
        : m_label(label)
    {
        label->installEventFilter(this);
    }
    // Both lists grow together, so entry n of texts and entry n of pages describe the same paint.
    QStringList texts;
    QList<int> pages;
    // Optional; while it is null, each paint is recorded with page -1.
    QStackedLayout *stack = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter sees the event before the label does, so the text read here is the one about to
        // be drawn.
        if (watched == m_label && event->type() == QEvent::Paint) {
            texts.append(m_label->text());
            pages.append(stack ? stack->currentIndex() : -1);
        }
        // Returning false passes the event on; with true the label would not be painted at all.
        return false;
    }

private:
    QLabel *m_label;
};

} // namespace

// The controller's last percentage may stop short of 100; the bar is
// painted full on the progress page before the result page comes.
void TestMainWindow::successPaintsFullProgressFirst()
{
    MainWindow window;
    // A hidden widget gets no paint events, so the window must be on screen before anything can be
    // recorded.
    QVERIFY(KdTest::showAndWait(&window));
    window.slotShowPage(2);
    auto *controller = window.findChild<KdExtractZip *>();
    auto *progress = window.findChild<KdSetUpPage *>();
    // Stops at 97, so a 100% seen later can only come from the finish. The event loop does not run
    // before the signal below, so no paint showing 97% comes between.
    controller->slotProgress(97, 100);
    PaintedTexts painted(progress->findChild<QLabel *>(QStringLiteral("progressPercentLabel")));
    painted.stack = stackOf(&window);

    emit controller->sigSetupFinished(true, QString());

    // No events are processed between the signal and this line, so the paint must have happened
    // while the signal was handled. value(0) gives an empty text for an empty list, and a missing
    // paint then fails the comparison without a crash.
    QCOMPARE(painted.texts.value(0), QStringLiteral("100%"));
    QCOMPARE(painted.pages.value(0), 2);
    QCOMPARE(progress->findChild<QSlider *>(QStringLiteral("progressBar"))->value(),
             progress->findChild<QSlider *>(QStringLiteral("progressBar"))->maximum());
    // The result page must not be there yet when the signal returns; it follows once the event
    // loop runs.
    QCOMPARE(currentPage(&window), 2);
    QTRY_COMPARE(currentPage(&window), 3);
}

// The engine's failure reaches the page as its class, with the log's path.
void TestMainWindow::failureShowsReasonAndLog()
{
    initLog(QStringLiteral("tst_mainwindow"));
    const QString logFile = currentLogFilePath();
    QVERIFY(QFileInfo(logFile).isFile());
    MainWindow window;
    window.setLogFilePath(logFile);
    window.slotShowPage(2);
    auto *controller = window.findChild<KdExtractZip *>();
    // Set before slotFinished(), because the page is already filled with the reason when that call
    // returns.
    controller->setFailureReason(KdFailure::Reason::DamagedPackage);
    controller->slotFinished(false, QStringLiteral("zip file open fail"));
    // Compared without waiting: a failure has no full bar to paint first, so the result page comes
    // at once.
    QCOMPARE(currentPage(&window), 3);
    auto *result = window.findChild<KdSetUpFinishedPage *>();
    QCOMPARE(KdTest::textOf(result, QStringLiteral("failureReasonLabel")),
             KdSetUpFinishedPage::reasonText(KdFailure::Reason::DamagedPackage));
    QCOMPARE(result->findChild<QLineEdit *>(QStringLiteral("logPathEdit"))->text(), logFile);
    // Puts Qt's default message handler back, so that the messages of later tests do not go
    // through the one used for this log.
    qInstallMessageHandler(nullptr);
}

void TestMainWindow::windowIconAndCentredOnScreen()
{
    MainWindow window;
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(KdTest::sameImage(icon.pixmap(64, 64), QStringLiteral(":/icon/app-icon.png")));
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY(KdTest::showAndWait(&window));
    // One pixel is allowed for rounding, as QRect::center() works in whole pixels. On an area 1921
    // wide, a window 600 wide placed at 660 has its centre at 959, while the area's centre is 960.
    QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 1);
}

// However far it is dragged, the title strip (and its buttons) stays on
// the screen under the pointer.
void TestMainWindow::titleStaysOnScreenWhileDragging_data()
{
    QTest::addColumn<QPoint>("drag");
    QTest::newRow("above the top") << QPoint(0, -2000);
    QTest::newRow("below the bottom") << QPoint(0, 2000);
    QTest::newRow("past the left") << QPoint(-2000, 0);
    QTest::newRow("past the right") << QPoint(2000, 0);
    // Pushes against two edges at once, so limiting one axis must not undo the limit on the other.
    QTest::newRow("a corner") << QPoint(-2000, -2000);
}

void TestMainWindow::titleStaysOnScreenWhileDragging()
{
    QFETCH(QPoint, drag);
    MainWindow window;
    QVERIFY(KdTest::showAndWait(&window));
    const QRect area = window.screen()->availableGeometry();
    const QPoint grab(20, 80);
    QWidget *target = window.childAt(grab);
    QVERIFY(target);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&window, grab));
    // In steps, as a real drag comes.
    for (int step = 1; step <= 10; ++step)
        KdTest::dragTo(target, target->mapFrom(&window, grab + drag * step / 10));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&window, grab));

    // Only the top strip, as wide as the window and titleHeight high, has to fit. The rest of the
    // window may hang over the lower edge.
    const QRect title(window.frameGeometry().topLeft(), QSize(window.width(), MainWindow::titleHeight));
    QVERIFY2(area.contains(title), qPrintable(QStringLiteral("title at %1,%2 outside %3,%4 %5x%6")
                                                  .arg(title.x())
                                                  .arg(title.y())
                                                  .arg(area.x())
                                                  .arg(area.y())
                                                  .arg(area.width())
                                                  .arg(area.height())));
}

// Back from the licence, the focus is on the link that opened it, however
// the licence was left; Tab and Enter go on from there.
void TestMainWindow::escapeReturnsFocusToTheOpener_data()
{
    QTest::addColumn<int>("leaveBy");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    // Zero stands for no key and selects the mouse branch in the test.
    QTest::newRow("the button") << 0;
}

void TestMainWindow::escapeReturnsFocusToTheOpener()
{
    QFETCH(int, leaveBy);
    MainWindow window;
    QVERIFY(KdTest::showAndWait(&window));
    // Focus belongs to the active window; without activation QApplication::focusWidget() could
    // stay null and the comparisons below would fail.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *link = window.findChild<QPushButton *>(QStringLiteral("protoEnterBtn"));
    // The focus arrives as if by Tab, the way a keyboard user gets there, and Space then presses
    // the focused link.
    link->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(currentPage(&window), 1);

    auto *licence = window.findChild<KdLicensePage *>();
    // The key goes to whatever holds the focus on the licence page, as a real key press would, and
    // to the page itself if nothing does.
    if (leaveBy)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : licence, Qt::Key(leaveBy));
    else
        QTest::mouseClick(licence->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(currentPage(&window), 0);
    QCOMPARE(QApplication::focusWidget(), link);
    QCOMPARE(window.findChild<KdFocusRing *>()->target(), link);
    // The Enter that leaves the licence must not also press an install button on the welcome page
    // behind it.
    QVERIFY(!window.isInstalling());
}

// During an installation the focus is on the progress, not on 最小化: a
// screen reader starts with it, and no ring sits on the title bar.
void TestMainWindow::progressPageFocusIsOffTheTitleBar()
{
    MainWindow window;
    QVERIFY(KdTest::showAndWait(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.slotShowPage(2);
    auto *progress = window.findChild<KdSetUpPage *>();
    auto *titleBar = progress->findChild<KdTitleBar *>();
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QVERIFY(!titleBar->isAncestorOf(focused));
    QCOMPARE(focused, progress->findChild<QSlider *>(QStringLiteral("progressBar")));
    auto *ring = window.findChild<KdFocusRing *>();
    // The slider has the focus but the ring stays away: showing the page moves the focus without a
    // key press by the user.
    QVERIFY(!ring->target());
    QVERIFY(!ring->isVisible());
}

// Two installers of one product: the later one says so before anything is
// clicked and keeps both install buttons disabled, the first is asked to
// come forward, and the later one is free once the first has gone.
void TestMainWindow::secondInstallerIsToldAtStart()
{
    QTemporaryDir marks;
    QVERIFY(marks.isValid());
    KdTest::LogCapture log;
    MainWindow alone;
    // Whether one-click installation is possible at all can depend on the machine, so a window
    // that claims nothing supplies the value to compare with at the end.
    const bool oneClickAlone = alone.findChild<QPushButton *>(QStringLiteral("setUpNowBtn"))->isEnabled();

    // On the heap so that it can be destroyed halfway through the test, while the second window
    // lives on.
    auto first = std::make_unique<MainWindow>();
    QVERIFY(first->claimInstance(marks.path()));
    MainWindow second;
    // Both windows claim in the same folder, which is what makes them rivals; the first claim
    // stands, so the second returns false.
    QVERIFY(!second.claimInstance(marks.path()));
    // Not exactly over the first, as two centred windows would be.
    QVERIFY(second.pos() != first->pos());

    const QString notice = KdInitalPage::otherInstallerText();
    QVERIFY(!second.findChild<QPushButton *>(QStringLiteral("setUpNowBtn"))->isEnabled());
    QVERIFY(!second.findChild<QPushButton *>(QStringLiteral("setupBtn"))->isEnabled());
    QCOMPARE(KdTest::textOf(&second, QStringLiteral("midSperatorLabel")), notice);
    QCOMPARE(KdTest::textOf(&second, QStringLiteral("setupReasonLabel")), notice);
    // The request reaches the first window through the event loop, so the log line is waited for.
    QTRY_VERIFY(log.contains(QStringLiteral("another installer asked this window to show")));
    // The first says nothing of it.
    QVERIFY(KdTest::textOf(first.get(), QStringLiteral("midSperatorLabel")) != notice);

    // Destroying the window gives up its claim. The second must notice this by itself within five
    // seconds; nothing here tells it to look again.
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(KdTest::textOf(&second, QStringLiteral("midSperatorLabel")) != notice, 5000);
    QCOMPARE(second.findChild<QPushButton *>(QStringLiteral("setUpNowBtn"))->isEnabled(), oneClickAlone);
    QVERIFY(KdTest::textOf(&second, QStringLiteral("setupReasonLabel")) != notice);
}

// The steps after 100 % (commit, registration, removal) run off the
// window's thread: meanwhile the progress page shows its clean-up phase and
// the window answers a click (here the minimize button).
void TestMainWindow::windowAnswersWhileFinishing()
{
    Sandbox box;
    QVERIFY(box.isValid());
    box.enterProcess();
    // The commit waits five seconds on its own thread once the new version is
    // in place: time enough for the click even on a loaded machine.
    qputenv("KD_TEST_DELAY_AT", "in-place:5000");
    // A failed QVERIFY returns from the function at once; the guard clears the variable on that
    // path too, so later tests run without the delay.
    const auto undelay = qScopeGuard([] { qunsetenv("KD_TEST_DELAY_AT"); });

    MainWindow window;
    QVERIFY(KdTest::showAndWait(&window));
    auto *controller = window.findChild<KdExtractZip *>();
    auto *progress = window.findChild<KdSetUpPage *>();
    controller->setInstallPath(box.path() + QStringLiteral("/apps"));
    QSignalSpy finished(controller, &KdExtractZip::sigSetupFinished);
    bool cleanupShown = false;
    // The flags start with the values that fail the test, so it cannot pass if sigFinishing never
    // comes or the timer does not fire.
    bool finishedMeanwhile = true;
    bool minimizedMeanwhile = false;
    // The lambdas hold references to locals of this function. That works because they run inside
    // finished.wait() below, while those locals still exist.
    connect(controller, &KdExtractZip::sigFinishing, this, [&] {
        QTimer::singleShot(100, progress, [&] {
            cleanupShown = progress->isShowingCleanup();
            // Read from the spy during the pause: an empty spy proves that the click comes before
            // the end of the installation. The 100 ms timer lies well within the 5000 ms delay.
            finishedMeanwhile = !finished.isEmpty();
            QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("minBtn")), Qt::LeftButton);
            minimizedMeanwhile = window.isMinimized();
        });
    });
    window.slotShowPage(2);
    // Returns once the run has started; its result arrives later through sigSetupFinished.
    QVERIFY(controller->begineExtract());
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QVERIFY(cleanupShown);
    QVERIFY(!finishedMeanwhile);
    QVERIFY(minimizedMeanwhile);
}

void TestMainWindow::successSaysWhenNoDesktopShortcutWasMade_data()
{
    // What the account's user-dirs.dirs says of the desktop, if anything.
    QTest::addColumn<QByteArray>("desktopSetting");
    QTest::addColumn<bool>("switchedOff");
    QTest::newRow("no setting") << QByteArray() << false;
    QTest::newRow("own desktop folder") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n") << false;
    // Naming the home folder itself as the desktop is how the setting switches the desktop off.
    // The next row names it with a trailing slash, which has to count as the same folder.
    QTest::newRow("switched off") << QByteArray("XDG_DESKTOP_DIR=\"$HOME\"\n") << true;
    QTest::newRow("switched off, trailing slash") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << true;
}

// A desktop the user switched off (their desktop folder setting names their
// home folder) gets no shortcut file in the home folder; the run succeeds
// and the success page says why there is no shortcut.
void TestMainWindow::successSaysWhenNoDesktopShortcutWasMade()
{
    QFETCH(QByteArray, desktopSetting);
    QFETCH(bool, switchedOff);
    Sandbox box;
    QVERIFY(box.isValid());
    box.enterProcess();
    if (!desktopSetting.isEmpty()) {
        QVERIFY(QDir().mkpath(box.configHome()));
        // Closed at the end of this block, so the setting is on disk before the installation looks
        // for it.
        QFile dirs(box.configHome() + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        QVERIFY(dirs.write(desktopSetting) == desktopSetting.size());
    }
    // A file of the user's own in the home folder, named as the shortcut.
    const QString desktopLink = KdSetupConfig().desktopLink();
    QVERIFY(!desktopLink.isEmpty());
    // This is the very path a shortcut would get if the home folder were taken for the desktop, so
    // an installer that did so would overwrite the file.
    const QString ownFile = box.home() + QLatin1Char('/') + desktopLink + QStringLiteral(".desktop");
    QVERIFY(KdTest::writeBytes(ownFile, "mine"));
    // Taken after the user's own file is written and with hidden files included, so any file the
    // installation adds to the home folder shows up as a difference.
    const QStringList homeBefore = QDir(box.home()).entryList(QDir::Files | QDir::Hidden);

    MainWindow window;
    QVERIFY(KdTest::showAndWait(&window));
    auto *controller = window.findChild<KdExtractZip *>();
    controller->setInstallPath(box.path() + QStringLiteral("/apps"));
    QSignalSpy finished(controller, &KdExtractZip::sigSetupFinished);
    window.slotShowPage(2);
    QVERIFY(controller->begineExtract());
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QTRY_COMPARE(currentPage(&window), 3);

    auto *note = window.findChild<QLabel *>(QStringLiteral("shortcutNoteLabel"));
    QVERIFY(note);
    // isVisible() is true only if all parents are visible too, so this check needs the window
    // shown and the result page already in front.
    QCOMPARE(note->isVisible(), switchedOff);
    QCOMPARE(KdTest::readBytes(ownFile), QByteArray("mine"));
    const QString desktop = switchedOff ? QString() : KdSystem::desktopFolder();
    if (switchedOff) {
        QCOMPARE(note->text(), QStringLiteral("No desktop shortcut was created: this system has no desktop folder"));
        QCOMPARE(QDir(box.home()).entryList(QDir::Files | QDir::Hidden), homeBefore);
    } else {
        // Matches the link name with any extension and expects exactly one file, so both a missing
        // and a doubled shortcut fail.
        const QStringList entries = QDir(desktop).entryList(QStringList{desktopLink + QStringLiteral(".*")}, QDir::Files);
        QVERIFY2(entries.size() == 1, qPrintable(desktop));
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
