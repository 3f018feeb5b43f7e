// The wizard from the keyboard: Enter activates the focused button or the
// page's main action, Escape leaves the licence page and the custom panel,
// Tab keeps its order, the focused control wears an orange ring and the
// icon-only controls have names.
#include "kdtestwidgets.h"

#include "kdextractzip.h"
#include "kdfocusring.h"
#include "kdinitalpage.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"
#include "kdtitlebar.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>

#include <map>
#include <memory>

using namespace KdTest;

namespace {

// First argument of setSpace(). makePage() passes the same number as the second argument for
// "short" states and twice as much, 454753398, for the others. The rows thus expect an exact fit
// to count as too little.
const qint64 need = 227376699;

// A page built in the state a row names, with spies on the signals by
// which it asks the main window for something.
struct PageUnderTest
{
    // Declared before the spies, so it is destroyed after them. The page lives on the heap, so its
    // address stays the same when the struct is returned and the spies keep watching the right
    // object.
    std::unique_ptr<QWidget> page;
    // The key is the SIGNAL() string, which enterAndEscape() compares with its "emitted" column.
    // The spies sit behind pointers because a QSignalSpy cannot be copied.
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;

    // The page must be set before this call, and signals sent earlier are not counted.
    void spyOn(const QList<QByteArray> &signalList)
    {
        for (const QByteArray &signal : signalList)
            spies[signal] = std::make_unique<QSignalSpy>(page.get(), signal.constData());
    }
};

// A welcome state is made of words that can be combined, such as "welcome custom short". A state
// that is neither a welcome state nor "licence" builds the result page, and there only "success"
// counts as a successful setup.
PageUnderTest makePage(const QString &state)
{
    PageUnderTest result;
    if (state.startsWith(QLatin1String("welcome"))) {
        auto page = new KdInitalPage;
        result.page.reset(page);
        page->setSpace(need, state.contains(QLatin1String("short")) ? need : need * 2);
        // click() toggles, so this gives an unticked box only because the box starts ticked.
        if (state.contains(QLatin1String("unticked")))
            page->findChild<QCheckBox *>(QStringLiteral("protoCheck"))->click();
        // Goes through the real button, which turns the page to panel 1.
        if (state.contains(QLatin1String("custom")))
            page->findChild<QPushButton *>(QStringLiteral("customEnterBtn"))->click();
        // The spies come last, so nothing sent by the clicks above reaches their counts.
        result.spyOn({SIGNAL(sigBeginSetup()), SIGNAL(sigEnterLicense()), SIGNAL(sigClosedClicked())});
    } else if (state == QLatin1String("licence")) {
        result.page.reset(new KdLicensePage);
        result.page->resize(600, 450);
        result.spyOn({SIGNAL(sigCloseLicense())});
    } else {
        auto page = new KdSetUpFinishedPage;
        result.page.reset(page);
        page->setSetupResult(state == QLatin1String("success"));
        page->setFailureReason(KdFailure::Reason::CannotWrite);
        page->setLogFilePath(QStringLiteral("/tmp/kdsetup.log"));
        result.spyOn({SIGNAL(sigInvokeApp()), SIGNAL(sigClosedClicked())});
    }
    return result;
}

// Pages without the stack give -1, the value their rows carry in "panelAfter".
int currentPanel(QWidget *page)
{
    auto stack = page->findChild<QStackedWidget *>(QStringLiteral("stackWdg"));
    return stack ? stack->currentIndex() : -1;
}

QWidget *focusable(QWidget *page, const QString &name)
{
    // The scroll area is found by type. Only tabOrder() gives it this object name, and it does so
    // on its own window.
    if (name == QLatin1String("scrollArea"))
        return page->findChild<QScrollArea *>();
    return page->findChild<QWidget *>(name);
}

// The Tab chain from the current focus until it comes back, as object names.
// Until Tab comes back to a control it has already reached (the start, or,
// where the page starts on a control Tab does not reach, the first one).
QStringList tabChain(QWidget *window)
{
    // On the progress page the walk starts on progressBar and Tab moves to minBtn. The next Tab
    // stays on minBtn, which is already in the list, so the result is progressBar, minBtn.
    QStringList names;
    QList<QWidget *> seen;
    // The limit of 30 steps ends a walk that never returns to a known control.
    for (int i = 0; i < 30; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // A lost focus is stored as null, so losing it a second time ends the walk too.
        seen.append(focus);
        names.append(focus ? focus->objectName() : QStringLiteral("(none)"));
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        if (seen.contains(QApplication::focusWidget()))
            break;
    }
    return names;
}

bool isOrange(QRgb pixel)
{
    // Each channel may differ from the ring colour by at most 23.
    const QColor ring = KdFocusRing::color();
    return qAbs(qRed(pixel) - ring.red()) < 24 && qAbs(qGreen(pixel) - ring.green()) < 24
        && qAbs(qBlue(pixel) - ring.blue()) < 24;
}

// Qt's own focus marks are drawn in the palette's highlight, a blue.
bool isBluish(QRgb pixel)
{
    // Blue must lead both other channels. The colour 48,140,198 passes, as 198 is above 88 and
    // above 160, while a grey such as 200,200,200 does not.
    return qBlue(pixel) > qRed(pixel) + 40 && qBlue(pixel) > qGreen(pixel) + 20;
}

} // namespace

// The key and name tests work on single pages. The Tab and ring tests need a whole MainWindow,
// because the Tab chain also runs through the title bar buttons and the ring belongs to the
// window.
class TstKdKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void enterAndEscape_data();
    void enterAndEscape();
    void enterOnFocusedTitleBarButton();
    void tabOrder_data();
    void tabOrder();
    void focusRingOnEveryControl_data();
    void focusRingOnEveryControl();
    void iconButtonsHaveNames_data();
    void iconButtonsHaveNames();
};

// Runs once before the other tests, so the widgets they build are drawn with this style.
// QApplication takes ownership of it.
void TstKdKeyboard::initTestCase()
{
    // As the installer does at start.
    QApplication::setStyle(new KdFocusStyle);
}

void TstKdKeyboard::enterAndEscape_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("emitted");   // empty: nothing
    QTest::addColumn<int>("panelAfter");       // welcome page's panel afterwards; -1: other pages

    const QByteArray begin = SIGNAL(sigBeginSetup());
    const QByteArray licence = SIGNAL(sigEnterLicense());
    const QByteArray closeLicence = SIGNAL(sigCloseLicense());
    const QByteArray invoke = SIGNAL(sigInvokeApp());
    const QByteArray closed = SIGNAL(sigClosedClicked());
    // The "key" column is an int, and Qt Test requires the streamed type to match the column.
    // Streaming the Qt::Key enum value directly would not match.
    const int Return = Qt::Key_Return;
    const int Enter = Qt::Key_Enter;
    const int Escape = Qt::Key_Escape;

    QTest::newRow("quick: Return on the install button") << "welcome" << "setUpNowBtn" << Return << begin << 0;
    QTest::newRow("quick: keypad Enter on the box") << "welcome" << "protoCheck" << Enter << begin << 0;
    QTest::newRow("quick: Return on the licence link") << "welcome" << "protoEnterBtn" << Return << licence << 0;
    // Nothing is asked of the main window here. The only visible result is the change from panel 0
    // to panel 1.
    QTest::newRow("quick: Return on custom setup") << "welcome" << "customEnterBtn" << Return << QByteArray() << 1;
    QTest::newRow("quick: Escape") << "welcome" << "protoCheck" << Escape << QByteArray() << 0;
    // Without consent or without space the main action is blocked, so Return must send nothing and
    // leave the panel alone.
    QTest::newRow("quick unticked: Return") << "welcome unticked" << "protoCheck" << Return << QByteArray() << 0;
    QTest::newRow("quick short: Return") << "welcome short" << "protoCheck" << Return << QByteArray() << 0;
    QTest::newRow("custom: Return in the path") << "welcome custom" << "dirInput" << Return << begin << 1;
    QTest::newRow("custom: keypad Enter in the path") << "welcome custom" << "dirInput" << Enter << begin << 1;
    QTest::newRow("custom: Return on back") << "welcome custom" << "backBtn" << Return << QByteArray() << 0;
    // Escape on the custom panel only goes back to panel 0. It must not send sigClosedClicked.
    QTest::newRow("custom: Escape in the path") << "welcome custom" << "dirInput" << Escape << QByteArray() << 0;
    QTest::newRow("custom: Escape on setup") << "welcome custom" << "setupBtn" << Escape << QByteArray() << 0;
    QTest::newRow("custom short: Return") << "welcome custom short" << "dirInput" << Return << QByteArray() << 1;
    QTest::newRow("custom unticked: Return") << "welcome custom unticked" << "dirInput" << Return << QByteArray() << 1;
    QTest::newRow("licence: Return in the text") << "licence" << "scrollArea" << Return << closeLicence << -1;
    QTest::newRow("licence: Escape in the text") << "licence" << "scrollArea" << Escape << closeLicence << -1;
    QTest::newRow("licence: keypad Enter") << "licence" << "scrollArea" << Enter << closeLicence << -1;
    QTest::newRow("success: Return") << "success" << "finisheBtn" << Return << invoke << -1;
    // The same button has two meanings: it asks for the app after a success and for closing after
    // a failure.
    QTest::newRow("failure: Return") << "failure" << "finisheBtn" << Return << closed << -1;
    QTest::newRow("failure: Return in the log path") << "failure" << "logPathEdit" << Return << closed << -1;
    QTest::newRow("failure: Escape") << "failure" << "finisheBtn" << Escape << QByteArray() << -1;
}

void TstKdKeyboard::enterAndEscape()
{
    QFETCH(QString, state);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QByteArray, emitted);
    QFETCH(int, panelAfter);
    PageUnderTest test = makePage(state);
    QVERIFY(showAndWait(test.page.get()));
    QWidget *target = focusable(test.page.get(), focus);
    QVERIFY(target);
    target->setFocus();
    // setFocus() has no effect on a disabled control or in a window that is not active. Checking
    // here keeps a focus problem from looking like a key problem.
    QCOMPARE(QApplication::focusWidget(), target);

    // A real keypad Enter arrives with the keypad modifier, which keyClick does not add by itself.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // All spies are checked, not just the expected one. For Return in the path field sigBeginSetup
    // must be 1 and the two others 0. An empty "emitted" matches no key, so every count must be 0.
    for (const auto &spy : test.spies)
        QCOMPARE(spy.second->count(), spy.first == emitted ? 1 : 0);
    QCOMPARE(currentPanel(test.page.get()), panelAfter);
}

void TstKdKeyboard::enterOnFocusedTitleBarButton()
{
    KdTitleBar bar;
    QVERIFY(showAndWait(&bar));
    QSignalSpy minimise(&bar, &KdTitleBar::sigMinClicked);
    QSignalSpy close(&bar, &KdTitleBar::sigClosedClicked);
    auto closeButton = bar.findChild<QPushButton *>(QStringLiteral("closeBtn"));
    closeButton->setFocus();
    QTest::keyClick(closeButton, Qt::Key_Return);
    QCOMPARE(close.count(), 1);
    QCOMPARE(minimise.count(), 0);

    // Disabled, as on the progress page: Enter does nothing.
    bar.setCloseEnabled(false);
    // The key goes to the bar because a disabled button cannot keep the focus. The count of 1 is
    // still the one from the first Return.
    QTest::keyClick(&bar, Qt::Key_Return);
    QCOMPARE(close.count(), 1);
}

void TstKdKeyboard::tabOrder_data()
{
    // The number is what slotShowPage() takes: 0 welcome, 1 licence, 2 progress, 3 result.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("customPanel");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("welcome, quick")
        << 0 << false
        << QStringList{"setUpNowBtn", "protoCheck", "protoEnterBtn", "customEnterBtn", "minBtn", "closeBtn"};
    // The chain is written from setupBtn, where tabOrder() puts the focus. It therefore passes
    // through the title bar before it reaches the path field.
    QTest::newRow("welcome, custom")
        << 0 << true << QStringList{"setupBtn", "minBtn", "closeBtn", "dirInput", "openFildDlgBtn", "backBtn"};
    // The empty string is a focused control that has no object name.
    QTest::newRow("licence") << 1 << false << QStringList{"", "scrollArea"};
    // The progress bar, for screen readers; Tab then reaches only 最小化.
    QTest::newRow("progress") << 2 << false << QStringList{"progressBar", "minBtn"};
    QTest::newRow("result") << 3 << false << QStringList{"finisheBtn", "minBtn", "closeBtn"};
}

// The window starts each page on its main action; Tab then walks the
// page's controls in a fixed order and comes back.
void TstKdKeyboard::tabOrder()
{
    QFETCH(int, page);
    QFETCH(bool, customPanel);
    QFETCH(QStringList, chain);
    MainWindow window;
    // tabChain() reports object names, so the scroll area needs one to be recognisable in the
    // expected chain.
    window.findChild<QScrollArea *>()->setObjectName(QStringLiteral("scrollArea"));
    QVERIFY(showAndWait(&window));
    // QApplication::focusWidget() reports a control only while its window is the active one.
    QApplication::setActiveWindow(&window);
    if (customPanel)
        window.findChild<QPushButton *>(QStringLiteral("customEnterBtn"))->click();
    window.slotShowPage(page);
    // Done after slotShowPage(), so a focus set by the page change cannot replace it.
    if (customPanel)
        window.findChild<QPushButton *>(QStringLiteral("setupBtn"))->setFocus();

    const QStringList walked = tabChain(&window);
    QCOMPARE(walked, chain);
}

void TstKdKeyboard::focusRingOnEveryControl_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("customPanel");
    QTest::newRow("welcome, quick") << 0 << false;
    QTest::newRow("welcome, custom") << 0 << true;
    QTest::newRow("licence") << 1 << false;
    QTest::newRow("progress") << 2 << false;
    QTest::newRow("result") << 3 << false;
}

// Each control the Tab key reaches shows the orange ring around it (inside
// the window) and no blue focus mark of the style.
void TstKdKeyboard::focusRingOnEveryControl()
{
    QFETCH(int, page);
    QFETCH(bool, customPanel);
    MainWindow window;
    QVERIFY(showAndWait(&window));
    QApplication::setActiveWindow(&window);
    if (customPanel)
        window.findChild<QPushButton *>(QStringLiteral("customEnterBtn"))->click();
    window.slotShowPage(page);
    auto ring = window.findChild<KdFocusRing *>();
    QVERIFY(ring);

    QWidget *first = QApplication::focusWidget();
    // The loop below uses the focused control without a null check, so it needs a valid start.
    QVERIFY(first);
    // A control's look without the focus, to tell what the focus adds.
    auto controlLook = [&](QWidget *control) {
        // mapTo() turns the control's position into window coordinates. The picture takes in 4
        // more pixels on each side to catch marks drawn just outside the control.
        const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
        return window.grab(area.adjusted(-4, -4, 4, 4)).toImage();
    };
    int visited = 0;
    QList<QWidget *> seen;
    do {
        QWidget *control = QApplication::focusWidget();
        seen.append(control);
        // A control the user cannot focus (the progress bar) gets no ring.
        if (control->focusPolicy() == Qt::NoFocus) {
            QVERIFY(!ring->target());
            QVERIFY(!ring->isVisible());
            QTest::keyClick(control, Qt::Key_Tab);
            ++visited;
            continue;
        }
        QCOMPARE(ring->target(), control);
        const QRect onWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
        // The ring has to stay inside the window, so it cannot fully surround a control at the
        // edge. Only the part at least 3 pixels from the border must be covered: for a control
        // that starts at x=0 this begins at x=3.
        QVERIFY(ring->geometry().contains(onWindow.intersected(window.rect().adjusted(3, 3, -3, -3))));
        QVERIFY(window.rect().contains(ring->geometry()));

        const QImage focused = window.grab().toImage();
        const QRect ringRect = ring->geometry();
        // Samples the middle of the ring's top and left edges. Widget coordinates serve as pixel
        // indexes, which assumes a device pixel ratio of 1.
        const QRgb top = focused.pixel(ringRect.center().x(), ringRect.top());
        const QRgb left = focused.pixel(ringRect.left(), ringRect.center().y());
        QVERIFY2(isOrange(top) && isOrange(left),
                 qPrintable(QStringLiteral("%1: ring pixels %2, %3")
                                .arg(control->objectName(), QColor(top).name(), QColor(left).name())));

        // Taken while the ring is still visible. The ring then counts as a difference between the
        // two pictures, but its orange does not pass isBluish().
        const QImage withFocus = controlLook(control);
        ring->hide();
        control->clearFocus();
        const QImage withoutFocus = controlLook(control);
        int blue = 0;
        // Only pixels that changed with the focus are counted, so blue in the control's own
        // artwork does no harm.
        for (int y = 0; y < withFocus.height(); ++y)
            for (int x = 0; x < withFocus.width(); ++x)
                if (withFocus.pixel(x, y) != withoutFocus.pixel(x, y) && isBluish(withFocus.pixel(x, y)))
                    ++blue;
        QVERIFY2(blue == 0, qPrintable(QStringLiteral("%1: %2 blue pixels").arg(control->objectName()).arg(blue)));
        // clearFocus() above took the focus away. Without putting it back, the Tab press would not
        // start from this control and the walk would lose its place.
        control->setFocus(Qt::TabFocusReason);

        QTest::keyClick(control, Qt::Key_Tab);
        // The walk ends when Tab reaches a control already seen, or after 30 controls.
        ++visited;
    } while (!seen.contains(QApplication::focusWidget()) && visited < 30);
    QVERIFY(visited > 0);
}

void TstKdKeyboard::iconButtonsHaveNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    // True means the tooltip must repeat the accessible name, false that it must be empty.
    QTest::addColumn<bool>("tooltip");
    QTest::newRow("minimise") << "minBtn" << "Minimize" << "最小化" << true;
    QTest::newRow("close") << "closeBtn" << "Close" << "关闭" << true;
    QTest::newRow("folder") << "openFildDlgBtn" << "Choose folder" << "选择文件夹" << true;
    QTest::newRow("consent box") << "protoCheck" << "I agree to the software licensing and service agreement"
                                 << "我已阅读并同意软件许可及服务协议" << false;
    QTest::newRow("path field") << "dirInput" << "Installation folder" << "安装目录" << false;
}

void TstKdKeyboard::iconButtonsHaveNames()
{
    QFETCH(QString, name);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QFETCH(bool, tooltip);
    for (const bool translated : {false, true}) {
        // Declared before the page and so destroyed after it. The page is built only once the
        // catalogue is loaded, which lets texts set in its constructor come out translated.
        QTranslator translator;
        if (translated)
            QVERIFY(loadCatalogue(&translator));
        KdInitalPage page;
        auto widget = page.findChild<QWidget *>(name);
        QVERIFY(widget);
        const QString expected = translated ? chinese : english;
        QCOMPARE(widget->accessibleName(), expected);
        // Checks for the empty case as well, so a tooltip added to the consent box or the path
        // field would fail.
        QCOMPARE(widget->toolTip(), tooltip ? expected : QString());
    }
}

QTEST_MAIN(TstKdKeyboard)
#include "tst_kdkeyboard.moc"
