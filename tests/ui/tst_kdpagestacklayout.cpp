/*
 * Checks that the stack layout takes its size hints from the shown page alone and does not even
 * ask a hidden page for its size. CountingPage makes this visible by returning a known hint and
 * counting the requests. The hint tests read the layout without showing the window, while the
 * tests that switch pages show it first, since geometry and visibility are only settled then.
 */
#include "kdpagestacklayout.h"
#include "kdtestwidgets.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace KdTest;

namespace {

// A page that counts how often a layout asks it for its size.
class CountingPage : public QWidget
{
public:
    explicit CountingPage(const QSize &hint, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_hint(hint)
    {
    }

    QSize sizeHint() const override
    {
        // Both size functions feed the same counter, so zero means that neither was called.
        ++hintCalls;
        return m_hint;
    }
    QSize minimumSizeHint() const override
    {
        ++hintCalls;
        // Half the hint keeps the two values apart: a 400x300 page reports a minimum of 200x150.
        return m_hint / 2;
    }

    // Mutable because the size functions that count are const.
    mutable int hintCalls = 0;

private:
    QSize m_hint;
};

} // namespace

class TstKdPageStackLayout : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void hiddenPagesAreMeasuredWhenShown();
    void hintsFollowTheShownPage_data();
    void hintsFollowTheShownPage();
    void emptyStack();
    void hiddenPageIsLaidOutWhenShown();
};

void TstKdPageStackLayout::hiddenPagesAreMeasuredWhenShown()
{
    QWidget window;
    // The fixed size keeps the window still when the hint changes from 600x450 to 300x200.
    window.setFixedSize(600, 450);
    auto *stack = new KdPageStackLayout(&window);
    auto *first = new CountingPage(QSize(600, 450));
    auto *second = new CountingPage(QSize(300, 200));
    // The first page added becomes the current one; the second stays hidden. Both are created
    // without a parent and belong to the window once added.
    stack->addWidget(first);
    stack->addWidget(second);

    QVERIFY(showAndWait(&window));
    QVERIFY(first->hintCalls > 0);
    // Has to be checked before the switch below, which makes the layout measure this page.
    QCOMPARE(second->hintCalls, 0);
    QCOMPARE(first->geometry(), QRect(0, 0, 600, 450));

    stack->setCurrentIndex(1);
    QVERIFY(second->isVisible());
    QVERIFY(!first->isVisible());
    // The shown page fills the whole area although its own hint is only 300x200.
    QCOMPARE(second->geometry(), QRect(0, 0, 600, 450));
    QCOMPARE(stack->sizeHint(), QSize(300, 200));
    QVERIFY(second->hintCalls > 0);
    QCOMPARE(window.size(), QSize(600, 450));
}

void TstKdPageStackLayout::hintsFollowTheShownPage_data()
{
    QTest::addColumn<QSizePolicy::Policy>("horizontal");
    QTest::addColumn<QSizePolicy::Policy>("vertical");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QSize>("expectedHint");
    QTest::addColumn<QSize>("expectedMinimum");

    const QSize none(0, 0);
    // QWIDGETSIZE_MAX is the default maximum of a widget, so rows with this value set no upper
    // bound.
    const QSize unbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The page hints 400x300 and at least 200x150.
    QTest::newRow("preferred") << QSizePolicy::Preferred << QSizePolicy::Preferred << none << unbounded
                               << QSize(400, 300) << QSize(200, 150);
    // A Fixed policy cannot shrink, so the minimum rises from 200x150 to the hint of 400x300.
    QTest::newRow("fixed: no shrinking below the hint")
        << QSizePolicy::Fixed << QSizePolicy::Fixed << none << unbounded << QSize(400, 300) << QSize(400, 300);
    // Only the width is Ignored: it becomes 0 in both results, while the height keeps 300 and 150.
    QTest::newRow("ignored counts for nothing")
        << QSizePolicy::Ignored << QSizePolicy::Preferred << none << unbounded << QSize(0, 300) << QSize(0, 150);
    // The explicit minimum replaces 200x150 but does not raise the hint, which stays at 400x300,
    // below the minimum.
    QTest::newRow("explicit minimum wins")
        << QSizePolicy::Preferred << QSizePolicy::Preferred << QSize(600, 450) << unbounded << QSize(400, 300)
        << QSize(600, 450);
    // Fixed would give 400x300 as minimum; the maximum cuts that to 350x250 and leaves the hint
    // alone.
    QTest::newRow("bounded by the maximum")
        << QSizePolicy::Fixed << QSizePolicy::Fixed << none << QSize(350, 250) << QSize(400, 300)
        << QSize(350, 250);
}

void TstKdPageStackLayout::hintsFollowTheShownPage()
{
    QFETCH(QSizePolicy::Policy, horizontal);
    QFETCH(QSizePolicy::Policy, vertical);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QSize, expectedHint);
    QFETCH(QSize, expectedMinimum);

    QWidget window;
    auto *stack = new KdPageStackLayout(&window);
    auto *page = new CountingPage(QSize(400, 300));
    page->setSizePolicy(horizontal, vertical);
    page->setMinimumSize(minimum);
    page->setMaximumSize(maximum);
    // A larger hidden page changes nothing.
    auto *hidden = new CountingPage(QSize(900, 900));
    // Added first and therefore current; in the other order the 900x900 page would decide the
    // results.
    stack->addWidget(page);
    stack->addWidget(hidden);

    QCOMPARE(stack->sizeHint(), expectedHint);
    QCOMPARE(stack->minimumSize(), expectedMinimum);
    QCOMPARE(hidden->hintCalls, 0);
}

void TstKdPageStackLayout::emptyStack()
{
    QWidget window;
    auto *stack = new KdPageStackLayout(&window);
    // An empty stack reports a valid 0x0, not the -1x-1 of a default QSize.
    QCOMPARE(stack->sizeHint(), QSize(0, 0));
    QCOMPARE(stack->minimumSize(), QSize(0, 0));
    QVERIFY(!stack->hasHeightForWidth());
    // Qt's layouts return -1 when the height does not depend on the width.
    QCOMPARE(stack->heightForWidth(100), -1);
}

// A page with its own layout and a wrapped label gets its geometry and the
// label its place when the page is first shown.
void TstKdPageStackLayout::hiddenPageIsLaidOutWhenShown()
{
    QWidget window;
    window.setFixedSize(600, 450);
    auto *stack = new KdPageStackLayout(&window);
    stack->addWidget(new QWidget);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    auto *label = new QLabel(QStringLiteral("a text long enough to wrap over more than one line of the page, "
                                            "a text long enough to wrap over more than one line"));
    // Word wrap makes the label's height depend on its width, and its column layout passes that
    // on. The stack must report it only while this page is shown.
    label->setWordWrap(true);
    column->addWidget(label);
    stack->addWidget(page);
    QVERIFY(showAndWait(&window));
    // The plain first page is current, so the wrapped label on the hidden page must not count yet.
    QVERIFY(stack->hasHeightForWidth() == false);

    stack->setCurrentIndex(1);
    QVERIFY(stack->hasHeightForWidth());
    QVERIFY(stack->heightForWidth(600) > 0);
    // Retries while events are processed, because a layout may be applied by a posted event after
    // the switch.
    QTRY_COMPARE(page->geometry(), QRect(0, 0, 600, 450));
    // The page width less both margins: 600 - 10 - 10 = 580.
    QCOMPARE(label->width(), 580);
}

QTEST_MAIN(TstKdPageStackLayout)
#include "tst_kdpagestacklayout.moc"
