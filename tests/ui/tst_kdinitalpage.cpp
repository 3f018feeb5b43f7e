/*
 * Drives a KdInitalPage through its child widgets, found by object name, and checks the layout,
 * the conditions for enabling the two install buttons and the signals the page passes on. A
 * typical test builds a page, feeds it sizes with setSpace(), toggles the consent box or switches
 * the stack, then reads button states and label texts. The stack keeps the quick panel at index 0
 * and the custom panel at index 1, and both stay alive, so a test can read the one that is not
 * showing. Tests share no page: each builds its own, and cleanup() checks that no top-level widget
 * outlives it.
 */
#include "kdinitalpage.h"
#include "kdtestwidgets.h"

#include "kdinitcustomactionitem.h"
#include "kdinitdefaultactionitem.h"
#include "kdpagebackground.h"
#include "kdtitlebar.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>

using namespace KdTest;

namespace {

// 227376699 / 1048576 is about 216.8, and sizes are shown in whole units rounded down, so this
// reads 216MB. So does need + 1: two figures that look alike on screen can fall on different sides
// of the limit.
const qint64 need = 227376699;

QPushButton *button(const KdInitalPage &page, const char *name)
{
    // The search goes down the whole object tree, so buttons on the panel that is not showing are
    // found too. Callers use the pointer unchecked, so the name must exist in the form.
    return page.findChild<QPushButton *>(QLatin1String(name));
}

QStackedWidget *stack(const KdInitalPage &page)
{
    return page.findChild<QStackedWidget *>(QStringLiteral("stackWdg"));
}

bool quickSetupEnabled(const KdInitalPage &page)
{
    // The enabled state does not depend on visibility, so this answer holds while the custom panel
    // is in front.
    return button(page, "setUpNowBtn")->isEnabled();
}

bool customSetupEnabled(const KdInitalPage &page)
{
    return button(page, "setupBtn")->isEnabled();
}

// click() rather than the mouse: the box sits on a panel that may be hidden.
void toggleConsent(const KdInitalPage &page)
{
    // One call flips the box, so the outcome depends on its state before. A fresh page starts
    // ticked, hence one call withdraws consent and a second gives it back.
    page.findChild<QCheckBox *>(QStringLiteral("protoCheck"))->click();
}

// The page's background alone, as the page paints it.
class BackgroundOnly : public QWidget
{
protected:
    // Paints nothing but the banner. Comparing this picture with one of the full page at the same
    // size leaves just what the page's children draw on top.
    void paintEvent(QPaintEvent *) override { KdPageBackground::paint(this); }
};

bool isWhite(QRgb pixel)
{
    // The margin below 255 lets faint blending at the wave's edge count as white: 241,241,241
    // passes, while 240 in a single channel does not.
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// The lowest row of the banner's wave over the columns of `span`: the last
// row, from the top, that is not white in any of them.
int waveBottom(const QImage &background, const QRect &span)
{
    // Stays -1 when the columns are white all the way down, which places the wave above row 0.
    int bottom = -1;
    for (int x = span.left(); x <= span.right(); ++x) {
        // Starts at the top of the picture, not at span.top(), so a wave that ends above the span
        // is still measured. Only the columns and the lower limit come from the span.
        for (int y = 0; y < span.bottom(); ++y) {
            if (!isWhite(background.pixel(x, y)))
                bottom = qMax(bottom, y);
        }
    }
    return bottom;
}

// The first row inside `rect` where the page differs from its background.
int firstDrawnRow(const QImage &page, const QImage &background, const QRect &rect)
{
    // Rows are the outer loop, so the first differing pixel found is also in the topmost row. The
    // comparison is exact, so both pictures need the same size and format.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (page.pixel(x, y) != background.pixel(x, y))
                return y;
        }
    }
    // Nothing was drawn in the rectangle; the caller has to rule this out before doing arithmetic
    // with the row.
    return -1;
}

} // namespace

class TstKdInitalPage : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, when the test's local page is
    // already destroyed. A widget still found here was left behind by the test or by the page.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void logoAndPanelsPlacement();
    void customPanelShowsWhyNot_data();
    void customPanelShowsWhyNot();
    void emptyFolderAsksForOne_data();
    void emptyFolderAsksForOne();
    void otherInstallerBlocksBoth();
    void panelsInTheStack();
    void captionClearsTheWave();
    void panelSwitchingKeepsContents();
    void setSpaceEnablesBothButtons_data();
    void setSpaceEnablesBothButtons();
    void installButtonsNeedConsentAndSpace_data();
    void installButtonsNeedConsentAndSpace();
    void spaceShortageLineInChinese();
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
    // Minimum and maximum height are both 160, which fixes the height, while the width is free:
    // 16777215 is Qt's largest widget size and means no limit.
    addFormRow("stackWdg", "QStackedWidget", "", "", "Preferred/Preferred min=0x160 max=16777215x160");
    addFormRow("actionWdgPage1", "QWidget");
}

void TstKdInitalPage::formObjects()
{
    KdInitalPage page;
    // Only the page is passed in; the object name and expected values come from the current data
    // row.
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
    // QRect::center() rounds down for even widths. A logo 100 pixels wide, centred on 600, covers
    // columns 250 to 349 and reports 299, hence the tolerance of one pixel.
    QVERIFY2(qAbs(logoRect.center().x() - 300) <= 1, qPrintable(QString::number(logoRect.center().x())));
    // Greater than top + 49 means the logo starts at the first row below the 50 pixel separator or
    // lower.
    QVERIFY(logoRect.top() > separator->mapTo(&page, QPoint(0, 0)).y() + 50 - 1);

    // Both panels fill the lower 160 pixels.
    QCOMPARE(page.findChild<KdInitDefaultActionItem *>()->size(), QSize(600, 160));
    QCOMPARE(button(page, "setUpNowBtn")->size(), QSize(240, 56));
}

// The custom panel's caption is drawn on white, below the banner's wave,
// with room to spare.
void TstKdInitalPage::captionClearsTheWave()
{
    KdInitalPage page;
    // The size is set by hand because the bare background takes the same one; pixels can only be
    // compared at equal coordinates if both pictures match.
    page.resize(600, 450);
    stack(page)->setCurrentIndex(1);
    QVERIFY(showAndWait(&page));
    BackgroundOnly background;
    background.resize(page.size());
    // grab() renders a widget that was never shown, so the background needs no window of its own.
    const QImage backgroundImage = background.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage pageImage = page.grab().toImage().convertToFormat(QImage::Format_RGB32);

    auto *caption = page.findChild<QLabel *>(QStringLiteral("installDirLable"));
    QVERIFY(caption && caption->isVisible());
    QVERIFY(!caption->text().isEmpty());
    // Caption coordinates are mapped to the page, as both pictures are taken from the page's
    // top-left corner.
    const QRect rect(caption->mapTo(&page, QPoint(0, 0)), caption->size());
    const int textTop = firstDrawnRow(pageImage, backgroundImage, rect);
    QVERIFY(textTop >= 0);
    const int wave = waveBottom(backgroundImage, rect);
    // With the wave ending at row 290, the text may start at 294 at the earliest, which leaves the
    // three rows 291 to 293 free.
    QVERIFY2(textTop - wave >= 4, qPrintable(QStringLiteral("text from row %1, wave down to row %2").arg(textTop).arg(wave)));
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
    // findChild() still reaches the placeholder because it remains a child object, but the stack
    // no longer counts it as a page, so it cannot shift the indexes 0 and 1 used throughout these
    // tests.
    QCOMPARE(panels->indexOf(placeholder), -1);
    QVERIFY(placeholder->isHidden());
}

void TstKdInitalPage::panelSwitchingKeepsContents()
{
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    // Free space equal to the need is not enough. This gives the page a state to keep across the
    // panel switches: figures written and the install button disabled.
    page.setSpace(need, need);
    QWidget *custom = stack(page)->widget(1);

    QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);
    QCOMPARE(stack(page)->currentIndex(), 1);
    QLineEdit *input = page.findChild<QLineEdit *>("dirInput");
    input->setFocus();
    // The cursor goes to the end first, so that the x is appended. The expected text is then read
    // back from the field, which keeps the test independent of the machine's default folder.
    QTest::keyClick(input, Qt::Key_End);
    QTest::keyClicks(input, "x");
    const QString typed = input->text();

    QTest::mouseClick(button(page, "backBtn"), Qt::LeftButton);
    QCOMPARE(stack(page)->currentIndex(), 0);
    QTest::mouseClick(button(page, "customEnterBtn"), Qt::LeftButton);

    // Same widget as before, so the panel was hidden and shown again, not rebuilt with default
    // contents.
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
    // The limit is strict: free space must exceed the need. This row and the next show the same
    // 216MB and differ only in the button state.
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

    // The page is never shown here; setSpace() alone has to update both panels, and the consent
    // box is still ticked from the start.
    page.setSpace(need, freeSpace);

    QCOMPARE(quickSetupEnabled(page), enabled);
    QCOMPARE(customSetupEnabled(page), enabled);
    QCOMPARE(textOf(&page, "needSpaceLabel"), QString("need space:216MB"));
    QCOMPARE(textOf(&page, "avaibleSpaceLabel"), freeText);
}

// Consent x space x panel, each reached in either order: an install button
// is enabled exactly while the box is ticked and the space is enough, and a
// disabled one says why in its tooltip.
void TstKdInitalPage::installButtonsNeedConsentAndSpace_data()
{
    QTest::addColumn<bool>("consent");
    QTest::addColumn<qint64>("freeSpace");
    QTest::addColumn<bool>("customPanel");
    QTest::addColumn<bool>("spaceFirst");
    for (bool consent : {true, false}) {
        // One byte above the limit, exactly on it, and clearly below. With the other three two-way
        // choices this gives 3 x 2 x 2 x 2 = 24 rows.
        for (qint64 freeSpace : {need + 1, need, qint64(100) * 1048576}) {
            for (bool customPanel : {false, true}) {
                for (bool spaceFirst : {true, false}) {
                    QTest::addRow("%s, free %lld, %s, %s", consent ? "ticked" : "unticked", freeSpace,
                                  customPanel ? "custom" : "quick", spaceFirst ? "space first" : "box first")
                        << consent << freeSpace << customPanel << spaceFirst;
                }
            }
        }
    }
}

void TstKdInitalPage::installButtonsNeedConsentAndSpace()
{
    QFETCH(bool, consent);
    QFETCH(qint64, freeSpace);
    QFETCH(bool, customPanel);
    QFETCH(bool, spaceFirst);
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    if (customPanel)
        button(page, "customEnterBtn")->click();

    // The box goes through a full untick/tick cycle in either order, so the
    // last trigger is once the space and once the box.
    auto setConsent = [&] {
        // From the ticked start, one toggle leaves the box unticked and two leave it ticked, so
        // the box's handler runs in both cases, even where its final state equals the first.
        toggleConsent(page);
        if (consent)
            toggleConsent(page);
    };
    if (spaceFirst) {
        page.setSpace(need, freeSpace);
        setConsent();
    } else {
        setConsent();
        page.setSpace(need, freeSpace);
    }

    const bool enough = freeSpace > need;
    const bool expected = consent && enough;
    QPushButton *shown = button(page, customPanel ? "setupBtn" : "setUpNowBtn");
    // Both buttons are checked whichever panel is in front, since the box and the space figures
    // apply to the two panels alike.
    QCOMPARE(quickSetupEnabled(page), expected);
    QCOMPARE(customSetupEnabled(page), expected);
    QCOMPARE(shown->toolTip().isEmpty(), expected);
    if (!consent)
        QCOMPARE(shown->toolTip(), KdInitDefaultActionItem::consentMissingText());
    // The custom panel says it beside its button too, not only on hover.
    QCOMPARE(textOf(&page, QStringLiteral("setupReasonLabel")), button(page, "setupBtn")->toolTip());

    // Short space is said in one line on each panel, whatever the box.
    auto quickLine = page.findChild<QLabel *>(QStringLiteral("midSperatorLabel"));
    auto customMark = page.findChild<QLabel *>(QStringLiteral("spaceShortLabel"));
    QCOMPARE(quickLine->text().isEmpty(), enough);
    // Asked relative to the custom panel: plain isVisible() would be false whenever the quick
    // panel is in front, whatever the mark's own state.
    QCOMPARE(customMark->isVisibleTo(page.findChild<QWidget *>(QStringLiteral("KdInitCustomActionItem"))), !enough);
    if (!enough) {
        const QString line = QStringLiteral("Not enough space: 216MB needed, %1 free")
                                 .arg(freeSpace == need ? QStringLiteral("216MB") : QStringLiteral("100MB"));
        QCOMPARE(quickLine->text(), line);
        // Missing consent takes precedence in the tooltip, so the space line is expected there
        // only with the box ticked. The line on the panel itself appears either way.
        if (consent)
            QCOMPARE(shown->toolTip(), line);
    }
}

// Enough space clears the line again; the Chinese text comes from the catalogue.
void TstKdInitalPage::spaceShortageLineInChinese()
{
    // The catalogue must be in place before the page is built, so that texts set during
    // construction are translated as well.
    QTranslator translator;
    QVERIFY(loadCatalogue(&translator));
    KdInitalPage page;
    page.setSpace(need, 5LL * 1073741824 + 7);
    auto quickLine = page.findChild<QLabel *>(QStringLiteral("midSperatorLabel"));
    QVERIFY(quickLine->text().isEmpty());

    // One byte short of 1MB: 1048575 / 1024 rounds down to 1023KB instead of up to the next unit.
    page.setSpace(need, 1048575);
    QCOMPARE(quickLine->text(), QStringLiteral("空间不足：需要 216MB，可用 1023KB"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("spaceShortLabel"))->text(), QStringLiteral("空间不足"));

    page.setSpace(need, need + 1);
    QVERIFY(quickLine->text().isEmpty());
    QVERIFY(quickSetupEnabled(page));
    // Translators belong to the application, not to the page, so one left installed would change
    // the texts expected by later tests.
    QCoreApplication::removeTranslator(&translator);
}

void TstKdInitalPage::relaysPanelSignals_data()
{
    QTest::addColumn<bool>("customPanel");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QByteArray>("signal");
    // SIGNAL() turns the signature into the text that QSignalSpy's string constructor accepts,
    // which lets a data row carry the signal.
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
    // Created after the panel switch, so the single emission counted below comes from the click
    // under test.
    QSignalSpy spy(&page, signal.constData());
    QSignalSpy minSpy(&page, &KdInitalPage::sigMinClicked);

    QTest::mouseClick(page.findChild<QPushButton *>(buttonName), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(minSpy.count(), 0);
    // A click on the close button is only reported; the page neither hides nor closes itself.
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
    // Selects the whole default path, so the first typed character replaces it in one edit.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);

    QTest::keyClicks(input, "/tmp/a");

    // One signal per character of /tmp/a. The slash that replaces the selection counts once, not
    // once for deleting and once for inserting.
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
    // Set on the panel directly, behind the page's back: the page must answer with the panel's
    // current path and not with a copy of its own.
    custom->slotSetInstallPath("/srv/x");
    QCOMPARE(page.installPath(), QString("/srv/x"));
}

// With the consent unticked on the other panel, the custom panel's
// disabled button says why right beside it, visibly, in both languages.
void TstKdInitalPage::customPanelShowsWhyNot_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

void TstKdInitalPage::customPanelShowsWhyNot()
{
    QFETCH(bool, chinese);
    // Declared before the page and therefore destroyed after it. QTranslator's destructor also
    // takes it out of the application, so no explicit removal is needed here.
    QTranslator translator;
    if (chinese)
        QVERIFY(loadCatalogue(&translator));
    KdInitalPage page;
    page.setSpace(need, need * 10);
    QVERIFY(showAndWait(&page));
    toggleConsent(page);
    button(page, "customEnterBtn")->click();
    auto reason = page.findChild<QLabel *>(QStringLiteral("setupReasonLabel"));
    QVERIFY(reason->isVisible());
    QCOMPARE(reason->text(), KdInitDefaultActionItem::consentMissingText());
    // The comparison above would also pass if neither side were translated; this makes sure that
    // the Chinese text was really used.
    if (chinese)
        QVERIFY(reason->text() != QStringLiteral("Please agree to the software licensing and service agreement first"));
    // Beside the button, on the panel, whole.
    const QRect onPage(reason->mapTo(&page, QPoint(0, 0)), reason->size());
    const QRect setup(button(page, "setupBtn")->mapTo(&page, QPoint(0, 0)), button(page, "setupBtn")->size());
    QVERIFY(page.rect().contains(onPage));
    // Beside means left of the button without touching it, and with at least some rows in common,
    // which the next line checks.
    QVERIFY(onPage.right() < setup.left());
    QVERIFY(onPage.top() < setup.bottom() && onPage.bottom() > setup.top());
    // The height the text needs when wrapped at the label's width must fit the label, or its last
    // lines would be cut off.
    QVERIFY(reason->heightForWidth(reason->width()) <= reason->height());

    toggleConsent(page);
    QVERIFY(customSetupEnabled(page));
    QVERIFY(reason->text().isEmpty());
}

// An empty folder field asks for a folder instead of showing 0B free and a
// shortage; both install buttons wait for one.
void TstKdInitalPage::emptyFolderAsksForOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
}

void TstKdInitalPage::emptyFolderAsksForOne()
{
    QFETCH(QString, typed);
    KdInitalPage page;
    QVERIFY(showAndWait(&page));
    button(page, "customEnterBtn")->click();
    auto input = page.findChild<QLineEdit *>(QStringLiteral("dirInput"));
    input->setText(typed);
    // Zero free bytes would normally count as a shortage. The missing folder has to win, so that
    // the request for one replaces the shortage messages.
    page.setSpace(need, 0);

    const QString ask = KdInitCustomActionItem::noFolderText();
    QCOMPARE(input->placeholderText(), ask);
    QVERIFY(!customSetupEnabled(page));
    QVERIFY(!quickSetupEnabled(page));
    QCOMPARE(textOf(&page, QStringLiteral("setupReasonLabel")), ask);
    QCOMPARE(textOf(&page, QStringLiteral("midSperatorLabel")), ask);
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("spaceShortLabel"))->isVisible());
    // The free space figure is hidden as well, since without a folder there is no disk it could
    // refer to.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("avaibleSpaceLabel"))->isVisible());

    // Path first, then the figures, as above; after both, the request must be gone and the free
    // space back.
    input->setText(QStringLiteral("/opt"));
    page.setSpace(need, need * 10);
    QVERIFY(customSetupEnabled(page));
    QVERIFY(page.findChild<QLabel *>(QStringLiteral("avaibleSpaceLabel"))->isVisible());
    QVERIFY(textOf(&page, QStringLiteral("setupReasonLabel")).isEmpty());
}

// Another installer of the product blocks both buttons whatever the rest,
// and says so on both panels.
void TstKdInitalPage::otherInstallerBlocksBoth()
{
    KdInitalPage page;
    page.setSpace(need, need * 10);
    // Confirms that nothing else holds the button back, so the change below is due to the other
    // installer alone.
    QVERIFY(quickSetupEnabled(page));
    page.setOtherInstallerRunning(true);
    QVERIFY(!quickSetupEnabled(page));
    QVERIFY(!customSetupEnabled(page));
    QCOMPARE(textOf(&page, QStringLiteral("midSperatorLabel")), KdInitalPage::otherInstallerText());
    QCOMPARE(textOf(&page, QStringLiteral("setupReasonLabel")), KdInitalPage::otherInstallerText());
    // setSpace() is not called again: the page must still know the earlier figures and the consent
    // to enable the buttons.
    page.setOtherInstallerRunning(false);
    QVERIFY(quickSetupEnabled(page));
    QVERIFY(customSetupEnabled(page));
}

// Supplies a main() with a QApplication, which widgets need. The include below brings in the
// meta-object code for the class, as it is declared in a source file and not in a header.
QTEST_MAIN(TstKdInitalPage)
#include "tst_kdinitalpage.moc"
