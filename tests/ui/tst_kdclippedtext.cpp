// No text is cut: on every page and in every state, in English and in
// Chinese, each visible label and button is at least as large as its
// minimum size hint and lies inside the page.
#include "kdtestwidgets.h"

#include "kdfailure.h"
#include "kdinitalpage.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace KdTest;

namespace {

// Lies between the two amounts of free space used below, 1048575 and 41 * 1073741824, so one
// welcome state has room and the other has not.
const qint64 need = 227376699;

// Builds the page named by the first word of the state and brings it into that state by the words
// after it. A name that matches none of the earlier branches ends up as a failed setup, so a new
// state needs its own branch.
std::unique_ptr<QWidget> makePage(const QString &state)
{
    if (state.startsWith(QLatin1String("welcome"))) {
        auto page = std::make_unique<KdInitalPage>();
        page->setSpace(need, state.contains(QLatin1String("short")) ? 1048575 : 41LL * 1073741824);
        // The words combine: "welcome custom short" gets both the small free space and the click.
        // The click goes through the real button, found by its object name, so that name must
        // stay.
        if (state.contains(QLatin1String("custom")))
            page->findChild<QPushButton *>(QStringLiteral("customEnterBtn"))->click();
        return page;
    }
    if (state == QLatin1String("licence")) {
        auto page = std::make_unique<KdLicensePage>();
        page->resize(600, 450);
        return page;
    }
    if (state == QLatin1String("progress")) {
        auto page = std::make_unique<KdSetUpPage>();
        // Looked up at once, so the translator has to be in place before the page is made.
        page->setProgressText(QCoreApplication::translate("MainWindow", "Setuping..."));
        page->setProgress(100);
        return page;
    }
    auto page = std::make_unique<KdSetUpFinishedPage>();
    const bool success = state == QLatin1String("success");
    page->setSetupResult(success);
    if (!success) {
        // For "failure 3" the section after the blank is "3", which becomes Reason(3).
        page->setFailureReason(KdFailure::Reason(state.section(QLatin1Char(' '), 1).toInt()));
        page->setLogFilePath(QStringLiteral("/root/.local/share/kdsetup/logs/2024-05-17_09-41-12_3f2a.log"));
    }
    return page;
}

QString describe(const QWidget *widget)
{
    const auto label = qobject_cast<const QLabel *>(widget);
    const auto button = qobject_cast<const QAbstractButton *>(widget);
    // Both values go in with one arg call, so a percent sign followed by a digit in a widget's
    // text is not taken for a placeholder.
    return QStringLiteral("%1 \"%2\"").arg(widget->objectName(), label ? label->text() : button ? button->text() : QString());
}

} // namespace

class TstKdClippedText : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void nothingClipped_data();
    void nothingClipped();
};

void TstKdClippedText::nothingClipped_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("state");
    QStringList states = {QStringLiteral("welcome"), QStringLiteral("welcome short"),
                          QStringLiteral("welcome custom"), QStringLiteral("welcome custom short"),
                          QStringLiteral("licence"), QStringLiteral("progress"), QStringLiteral("success")};
    // One state for each value from None to Other, so a reason added between them is covered
    // without a change here; one placed after Other would be left out.
    for (int reason = int(KdFailure::Reason::None); reason <= int(KdFailure::Reason::Other); ++reason)
        states.append(QStringLiteral("failure %1").arg(reason));
    for (const bool chinese : {false, true}) {
        // Gives row names such as "Chinese, failure 3"; the English rows come first.
        for (const QString &state : states)
            QTest::addRow("%s, %s", chinese ? "Chinese" : "English", qPrintable(state)) << chinese << state;
    }
}

void TstKdClippedText::nothingClipped()
{
    QFETCH(bool, chinese);
    QFETCH(QString, state);
    // Declared before the page, so it outlives it. On destruction a QTranslator removes itself
    // from the application, which keeps Chinese out of later rows.
    QTranslator translator;
    if (chinese)
        QVERIFY(loadCatalogue(&translator));
    std::unique_ptr<QWidget> page = makePage(state);
    QVERIFY(showAndWait(page.get()));

    QList<QWidget *> shown;
    const auto widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const auto label = qobject_cast<QLabel *>(widget);
        const auto button = qobject_cast<QAbstractButton *>(widget);
        // Pictures are the artwork's business; texts must fit.
        const bool hasText = (label && !label->text().isEmpty()) || (button && !button->text().isEmpty());
        // isVisible is true only when the parents are shown too, so this works only after
        // showAndWait and leaves out texts that the current state hides.
        if (hasText && widget->isVisible())
            shown.append(widget);
    }
    // With no text found the loop below would check nothing and the row would pass.
    QVERIFY(!shown.isEmpty());
    // Null on pages without a scroll area. Only the widget placed directly in the area is skipped
    // below; other texts are still measured.
    QScrollArea *scrolling = page->findChild<QScrollArea *>();
    for (QWidget *widget : qAsConst(shown)) {
        // The licence text scrolls; the area around it is what must fit.
        if (scrolling && scrolling->widget() == widget)
            continue;
        const QSize least = widget->minimumSizeHint();
        QVERIFY2(widget->width() >= least.width() && widget->height() >= least.height(),
                 qPrintable(QStringLiteral("%1 is %2x%3, needs %4x%5")
                                .arg(describe(widget))
                                .arg(widget->width())
                                .arg(widget->height())
                                .arg(least.width())
                                .arg(least.height())));
        // A widget's own position is relative to its direct parent, so it is mapped to the page
        // first. On a page 600 wide, a label at x 590 with width 20 reaches column 609, past the
        // last column 599, and fails.
        const QRect onPage(widget->mapTo(page.get(), QPoint(0, 0)), widget->size());
        QVERIFY2(page->rect().contains(onPage),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 leaves the page")
                                .arg(describe(widget))
                                .arg(onPage.x())
                                .arg(onPage.y())
                                .arg(onPage.width())
                                .arg(onPage.height())));
    }
}

QTEST_MAIN(TstKdClippedText)
#include "tst_kdclippedtext.moc"
