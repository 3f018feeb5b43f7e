/*
 * Drives the page shown at the end of an installation through its success and failure states and
 * checks what it shows and emits. Most tests create a page, call setters such as setSetupResult(),
 * setFailureReason() and setLogFilePath(), then look up children by object name and read their
 * text, visibility or geometry. Signal spies tell whether a click starts the application or closes
 * the installer, and UrlCatcher stands in for the system when a folder is opened. Visibility is
 * checked on a shown page, because the children of a hidden window never count as visible.
 */
#include "kdelidedpathedit.h"
#include "kdsetupfinishedpage.h"
#include "kdtestwidgets.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QUrl>

using namespace KdTest;

namespace {

// Takes the URLs QDesktopServices would hand to the system.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(const QString &scheme)
        : m_scheme(scheme)
    {
        // The handler is called by method name, so open() has to stay a slot that takes one QUrl.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The registration is global to the application; left in place, it would outlive this object
    // and affect later tests.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }

private:
    // Kept because removing the handler needs the scheme again.
    QString m_scheme;
};

// The widget's rectangle in page coordinates, so that widgets with different parents can be
// compared. The page has to be an ancestor of the widget, as mapTo() requires.
QRect onPage(const QWidget *widget, const QWidget *page)
{
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

QPushButton *finishButton(const KdSetUpFinishedPage &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("finisheBtn"));
}

QLabel *resultIcon(const KdSetUpFinishedPage &page)
{
    return page.findChild<QLabel *>(QStringLiteral("resultIcon"));
}

} // namespace

// Lets resultStates_data() use QList<bool> as a column type.
Q_DECLARE_METATYPE(QList<bool>)

class TstKdSetUpFinishedPage : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. The pages are locals of the tests, so they
    // are gone by then.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void buttonPlacement();
    void smallLogoAboveTheTitleBar();
    void resultStates_data();
    void resultStates();
    void titleBarCloseInEitherState_data();
    void titleBarCloseInEitherState();
    void failureReasonTexts_data();
    void failureReasonTexts();
    void failureDetailsOnlyOnFailure();
    void logPathIsSelectable();
    void logRowWithRealLogName_data();
    void logRowWithRealLogName();
    void logFolderButtonOpensTheFolder();
    void missingShortcutIsSaidOnSuccessOnly();
    void keptFilesAreSaidOnSuccessOnly();
};


// Every class of failure has its own sentence, in English and through the
// catalogue in Chinese; no class shows the engine's message.
void TstKdSetUpFinishedPage::failureReasonTexts_data()
{
    QTest::addColumn<KdFailure::Reason>("reason");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("not enough space") << KdFailure::Reason::NotEnoughSpace
                                      << "There is not enough free space on the disk." << "磁盘空间不足。";
    QTest::newRow("cannot write") << KdFailure::Reason::CannotWrite
                                  << "The installation folder cannot be written to." << "无法写入安装目录。";
    QTest::newRow("damaged package") << KdFailure::Reason::DamagedPackage
                                     << "The installation package is damaged." << "安装包已损坏。";
    QTest::newRow("another installation") << KdFailure::Reason::AnotherInstallRunning
                                          << "Another installation of this product is running."
                                          << "本产品的另一个安装程序正在运行。";
    QTest::newRow("unusable configuration") << KdFailure::Reason::UnusableConfiguration
                                            << "The installer's configuration cannot be used." << "安装配置无法使用。";
    QTest::newRow("other") << KdFailure::Reason::Other << "An unexpected error occurred." << "发生了意外错误。";
    // No reason means no sentence in either language, and failureReasonTexts() then expects a
    // hidden label.
    QTest::newRow("none") << KdFailure::Reason::None << "" << "";
}

// The English sentence is read from the label while no catalogue is loaded, the Chinese one from
// the static reasonText() afterwards. The page itself is not asked to change its language here.
void TstKdSetUpFinishedPage::failureReasonTexts()
{
    QFETCH(KdFailure::Reason, reason);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    // The reason is shown on failure only, so the state has to be set for the visibility check
    // below to mean anything.
    page.setSetupResult(false);
    page.setFailureReason(reason);
    auto label = page.findChild<QLabel *>(QStringLiteral("failureReasonLabel"));
    QCOMPARE(label->text(), english);
    // The label's visibility follows from the text: only the "none" row, with its empty sentence,
    // expects it hidden.
    QCOMPARE(label->isVisible(), !english.isEmpty());

    // Loaded only now, because the label check above needs the untranslated sentence.
    QTranslator translator;
    QVERIFY(loadCatalogue(&translator));
    QCOMPARE(KdSetUpFinishedPage::reasonText(reason), chinese);
}

// A success shows neither the reason nor the log; switching back to the
// failure state shows both again.
void TstKdSetUpFinishedPage::failureDetailsOnlyOnFailure()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    auto reason = page.findChild<QLabel *>(QStringLiteral("failureReasonLabel"));
    auto logRow = page.findChild<QWidget *>(QStringLiteral("logPathWdg"));
    // A page that was never given a result counts as a success, so both start hidden.
    QVERIFY(!reason->isVisible());
    QVERIFY(!logRow->isVisible());

    // Details given while the page shows a success are kept but stay hidden. The switch to failure
    // below has to bring them up without a second call to the setters.
    page.setFailureReason(KdFailure::Reason::DamagedPackage);
    page.setLogFilePath(QStringLiteral("/tmp/kdsetup/logs/run.log"));
    QVERIFY(!reason->isVisible());
    QVERIFY(!logRow->isVisible());

    page.setSetupResult(false);
    QVERIFY(reason->isVisible());
    QVERIFY(logRow->isVisible());
    page.setSetupResult(true);
    QVERIFY(!reason->isVisible());
    QVERIFY(!logRow->isVisible());

    // Without a log file there is no path to show.
    page.setSetupResult(false);
    // The two details have separate conditions: clearing the path hides the log row and leaves the
    // reason in view.
    page.setLogFilePath(QString());
    QVERIFY(!logRow->isVisible());
    QVERIFY(reason->isVisible());
}

// The whole path is selected and copied even when it is wider than the row.
void TstKdSetUpFinishedPage::logPathIsSelectable()
{
    // The 35 characters in front, the 120 letters and the 20 characters at the end make a path of
    // 175 characters, far more than the row can show.
    const QString path = QStringLiteral("/home/someone/.local/share/kdsetup/")
                         + QString(120, QLatin1Char('d')) + QStringLiteral("/logs/2024-01-01.log");
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    page.setSetupResult(false);
    page.setLogFilePath(path);
    auto field = page.findChild<QLineEdit *>(QStringLiteral("logPathEdit"));
    QVERIFY(field->isReadOnly());
    // A bit test, since policies such as StrongFocus contain TabFocus along with other flags.
    QVERIFY(field->focusPolicy() & Qt::TabFocus);
    // A long path must not widen the field beyond the page.
    QVERIFY(field->geometry().right() < page.width());

    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Selecting works on the full text, even though the field may display a shortened one.
    QCOMPARE(field->selectedText(), path);
    // With everything selected, Delete would empty an editable field; a read-only one has to keep
    // its text.
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), path);
    // Ctrl+C copies the current selection, so this also relies on the ignored Delete having left
    // the selection alone.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), path);
}

void TstKdSetUpFinishedPage::formObjects_data()
{
    // After name and class, a row gives the style sheet, the layout description and the size
    // description, in that order.
    addFormColumns();
    addFormRow("KdSetUpFinishedPage", "KdSetUpFinishedPage");
    addFormRow("verticalLayout_3", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("titleBar", "KdTitleBar");
    // 16777215 is Qt's largest widget size, meaning no limit. With 250 as both minimum and maximum
    // height, the height is fixed while the width stays free.
    addFormRow("bgImgWdg", "QWidget", "", "", "Preferred/Preferred min=0x250 max=16777215x250");
    addFormRow("verticalLayout_2", "QVBoxLayout");
    addFormRow("topseperatorILabel", "QLabel", "", "", "Preferred/Fixed min=0x40 max=16777215x40");
    addFormRow("horizontalLayout", "QHBoxLayout");
    addFormRow("resultIcon", "QLabel", "", "", "Fixed/Fixed min=74x74 max=74x74");
    addFormRow("horizontalLayout_3", "QHBoxLayout");
    addFormRow("setupTipLabel", "QLabel", "font: 38px  \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);");
    addFormRow("actionWdg", "QWidget", "", "", "Preferred/Preferred min=0x160 max=16777215x160");
    // The 60 pixels at the bottom are the gap that buttonPlacement() expects under the button.
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=0 margins=0,0,0,60");
    addFormRow("horizontalLayout_2", "QHBoxLayout");
    // Its size: buttonPlacement().
    addFormRow("finisheBtn", "QPushButton", primaryButtonStyle(22));
}

void TstKdSetUpFinishedPage::formObjects()
{
    KdSetUpFinishedPage page;
    // Only the page is passed; what to expect comes from the current data row.
    verifyFormObject(&page);
}

// 240 x 56 with the catalogue's texts; the longer English "Immediate
// experience" widens the button instead of being cut.
void TstKdSetUpFinishedPage::buttonPlacement()
{
    for (const bool chinese : {true, false}) {
        // Lives for one pass of the outer loop, so both result states are built in the same
        // language and the English pass starts without the catalogue.
        QTranslator translator;
        if (chinese)
            QVERIFY(loadCatalogue(&translator));
        for (const bool success : {true, false}) {
            KdSetUpFinishedPage page;
            // Set before the page is shown, so that its first layout already has the final button
            // text.
            page.setSetupResult(success);
            QVERIFY(showAndWait(&page));
            QPushButton *button = finishButton(page);
            const QRect buttonRect(button->mapTo(&page, QPoint(0, 0)), button->size());
            // Only the policy is compared: "Fixed/Fixed " is 12 characters long, and the minimum
            // and maximum that follow may differ with the text.
            QCOMPARE(sizeDescription(&page, QStringLiteral("finisheBtn")).left(12), QStringLiteral("Fixed/Fixed "));
            // Of the four combinations only the English success text is wider than 240 pixels, so
            // its width is taken from the size hint.
            if (chinese || !success)
                QCOMPARE(buttonRect.size(), QSize(240, 56));
            else
                QCOMPARE(buttonRect.size(), QSize(button->sizeHint().width(), 56));
            QVERIFY(buttonRect.width() >= button->sizeHint().width());
            // A 240-pixel button centred on a 600-pixel page covers x 180 to 419, and
            // QRect::center() rounds 299.5 down to 299. The one pixel of tolerance covers buttons
            // of other widths.
            QVERIFY(qAbs(buttonRect.center().x() - 299) <= 1);
            // QRect::bottom() is the last row inside the rectangle. With 60 free pixels on a page
            // 450 high that is row 389, hence the extra 1.
            QCOMPARE(buttonRect.bottom(), 450 - 60 - 1);
        }
    }
}

void TstKdSetUpFinishedPage::smallLogoAboveTheTitleBar()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    // Five pixels right of and below the logo's corner at (25, 15).
    const QPoint insideLogo(30, 20);
    // childAt() returns the topmost child at that point, so getting the logo proves that the title
    // bar does not cover it.
    auto logo = qobject_cast<QLabel *>(page.childAt(insideLogo));
    QVERIFY(logo);
    // Without an object name, the logo can be found only by its position.
    QVERIFY(logo->objectName().isEmpty());
    QCOMPARE(logo->parentWidget(), &page);
    QCOMPARE(logo->geometry(), QRect(25, 15, 140, 30));
    QVERIFY(sameImage(logo->pixmap(Qt::ReturnByValue), ":/icon/logo-small.png"));

    page.setSetupResult(false);
    // Changing the result must not put another widget on top of the logo.
    QCOMPARE(page.childAt(insideLogo), logo);
}

void TstKdSetUpFinishedPage::resultStates_data()
{
    // The setSetupResult() calls to make, in order; an empty list tests the page as constructed.
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("buttonText");
    // True if the button emits sigInvokeApp, false if it emits sigClosedClicked.
    QTest::addColumn<bool>("invokes");

    const QString success = ":/icon/setup-success.png";
    const QString fail = ":/icon/setup-fail.png";
    QTest::newRow("never set") << QList<bool>() << success << "setup success" << "Immediate experience" << true;
    QTest::newRow("success") << QList<bool>{true} << success << "setup success" << "Immediate experience" << true;
    QTest::newRow("failure") << QList<bool>{false} << fail << "setup fail" << "close" << false;
    QTest::newRow("failure then success")
        << QList<bool>{false, true} << success << "setup success" << "Immediate experience" << true;
    // The last call alone decides: five calls ending in false have to look the same as a single
    // failure.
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
    // The spies start after the setters, so they count only what the click emits.
    QSignalSpy invokeSpy(&page, &KdSetUpFinishedPage::sigInvokeApp);
    QSignalSpy closeSpy(&page, &KdSetUpFinishedPage::sigClosedClicked);

    QVERIFY(sameImage(resultIcon(page)->pixmap(Qt::ReturnByValue), icon));
    QCOMPARE(textOf(&page, "setupTipLabel"), verdict);
    QCOMPARE(finishButton(page)->text(), buttonText);
    QTest::mouseClick(finishButton(page), Qt::LeftButton);

    // Exactly one of the two signals is emitted, and exactly once.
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

    // The title bar's button, not finisheBtn: on a failure both close, but on a success finisheBtn
    // starts the application while this one still has to close.
    QTest::mouseClick(page.findChild<QPushButton *>("closeBtn"), Qt::LeftButton);

    QCOMPARE(closeSpy.count(), 1);
    QCOMPARE(invokeSpy.count(), 0);
}

// Log files are named by their start time and a UUID; the row shows such a
// path whole where it fits and otherwise its beginning and its file name
// with the middle left out, never a path cut off mid-character; tabbing
// through it leaves it showing its beginning again. The CTest entry
// tst_kdsetupfinishedpage_2x runs this at twice the pixels.
void TstKdSetUpFinishedPage::logRowWithRealLogName_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("path");
    const QString name = QStringLiteral("2026-12-17 23_34_17.402.{e082e98e-5825-4f0c-9b5e-3a7d21c4b6f1}.utf8.log");
    // Folders of different lengths, each tried in both languages, which gives 8 rows. "/l/" gives
    // the path its best chance of fitting whole.
    const QStringList folders = {
        QStringLiteral("/root/.local/share/kdsetup/logs/"),
        QStringLiteral("/home/wang.xiaoming/.local/share/kdsetup/logs/"),
        QStringLiteral("C:/Users/Administrator/AppData/Local/kdsetup/logs/"),
        QStringLiteral("/l/"),
    };
    for (const bool chinese : {false, true}) {
        for (const QString &folder : folders) {
            QTest::addRow("%s, %s", chinese ? "Chinese" : "English", qPrintable(folder))
                << chinese << folder + name;
        }
    }
}

void TstKdSetUpFinishedPage::logRowWithRealLogName()
{
    QFETCH(bool, chinese);
    QFETCH(QString, path);
    QTranslator translator;
    if (chinese)
        QVERIFY(loadCatalogue(&translator));
    KdSetUpFinishedPage page;
    page.setSetupResult(false);
    // The longest of the reason sentences in both languages, so the page is checked at its
    // fullest.
    page.setFailureReason(KdFailure::Reason::AnotherInstallRunning);
    page.setLogFilePath(path);
    QVERIFY(showAndWait(&page));

    // Looked up by its own class, because displayedText() is not part of QLineEdit.
    auto field = page.findChild<KdElidedPathEdit *>(QStringLiteral("logPathEdit"));
    auto folderButton = page.findChild<QPushButton *>(QStringLiteral("logFolderBtn"));
    auto row = page.findChild<QWidget *>(QStringLiteral("logPathWdg"));
    QVERIFY(field && folderButton && row);
    // Shortening affects the display only; text() and the tooltip keep the full path.
    QCOMPARE(field->text(), path);
    QCOMPARE(field->toolTip(), path);

    // Whole, or both ends with "…" between them.
    const QString shown = field->displayedText();
    // Shown as "/roo…f1}.utf8.log", for example, gap is 4: left(4) gives "/roo", which has to
    // begin the path, and mid(5) gives "f1}.utf8.log", which has to end it.
    if (shown != path) {
        const int gap = shown.indexOf(QChar(0x2026));
        QVERIFY2(gap > 0, qPrintable(shown));
        QVERIFY2(path.startsWith(shown.left(gap)), qPrintable(shown));
        QVERIFY2(path.endsWith(shown.mid(gap + 1)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral(".utf8.log")), qPrintable(shown));
        // At least three characters of the beginning stay visible, which for "/l/" is the entire
        // folder.
        QVERIFY2(gap >= 3, qPrintable(shown));
    } else {
        // A path displayed whole really has to fit, or its end would be cut off.
        QVERIFY(field->fontMetrics().horizontalAdvance(path) <= field->width());
    }

    // Inside the page, the button beside the path, and clear of 关闭 below:
    // the focus rings (3 pixels outside a control) do not meet.
    const QRect button = onPage(page.findChild<QPushButton *>(QStringLiteral("finisheBtn")), &page);
    const QRect fieldRect = onPage(field, &page);
    const QRect folderRect = onPage(folderButton, &page);
    QVERIFY(folderButton->isVisible());
    // Keeps 25 pixels free on the left and right; the top and bottom are not narrowed.
    QVERIFY(page.rect().adjusted(25, 0, -25, 0).contains(fieldRect));
    QVERIFY(page.rect().adjusted(25, 0, -25, 0).contains(folderRect));
    QVERIFY(folderRect.left() > fieldRect.right());
    // The button's label is not cut off in either language.
    QVERIFY(folderButton->width() >= folderButton->minimumSizeHint().width());
    // The two rings take 3 pixels each, and 2 more keep them apart. If the row ends at 300, the
    // button has to start at 309 or lower, which leaves the 8 pixel rows 301 to 308 free.
    QVERIFY2(button.top() - onPage(row, &page).bottom() > 6 + 2,
             qPrintable(QStringLiteral("row ends at %1, button starts at %2")
                            .arg(onPage(row, &page).bottom())
                            .arg(button.top())));
    QVERIFY(field->height() >= field->fontMetrics().height());

    // Tab into the field and on: it shows its beginning again.
    field->setFocus(Qt::TabFocusReason);
    // End moves the cursor to the far end of the path, the position that would leave the tail in
    // view if the field did not reset itself.
    QTest::keyClick(field, Qt::Key_End);
    // While it has the focus, the field works with the full path instead of the shortened one.
    QCOMPARE(field->displayedText(), path);
    // Moving the focus on has to put the cursor back to 0 and restore exactly the text displayed
    // before.
    folderButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(field->cursorPosition(), 0);
    QCOMPARE(field->displayedText(), shown);
    QVERIFY(!field->hasSelectedText());
}

void TstKdSetUpFinishedPage::logFolderButtonOpensTheFolder()
{
    const QString folder = QStringLiteral("/home/someone/.local/share/kdsetup/logs");
    // Registered before the click so that no file manager is started. Declared before the page, it
    // also outlives it.
    UrlCatcher catcher(QStringLiteral("file"));
    KdSetUpFinishedPage page;
    page.setSetupResult(false);
    page.setLogFilePath(folder + QStringLiteral("/2026-12-17 23_34_17.402.{e082e98e-5825-4f0c-9b5e-3a7d21c4b6f1}.utf8.log"));
    QVERIFY(showAndWait(&page));
    // The folder is the log path up to its last slash, without the slash.
    QCOMPARE(page.logFolder(), folder);
    auto folderButton = page.findChild<QPushButton *>(QStringLiteral("logFolderBtn"));
    QVERIFY(folderButton->focusPolicy() & Qt::TabFocus);
    QVERIFY(!folderButton->accessibleName().isEmpty());
    QTest::mouseClick(folderButton, Qt::LeftButton);
    // Comparing the lists also proves that one click opens the folder only once.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

// The success page says that no desktop shortcut was made and why; the
// failure page and a success with a shortcut say nothing of it.
void TstKdSetUpFinishedPage::missingShortcutIsSaidOnSuccessOnly()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    auto note = page.findChild<QLabel *>(QStringLiteral("shortcutNoteLabel"));
    QVERIFY(note);
    QVERIFY(!note->isVisible());
    // The page has had no result set and so counts as a success; the note appears at once.
    page.setShortcutNote(KdSetUpFinishedPage::noDesktopFolderText());
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("No desktop shortcut was created: this system has no desktop folder"));
    // The sentence is long, so its label has to stay within the page and clear of the button.
    QVERIFY(page.rect().contains(onPage(note, &page)));
    QVERIFY(onPage(note, &page).bottom() < onPage(finishButton(page), &page).top());
    page.setSetupResult(false);
    QVERIFY(!note->isVisible());
    // Back to success first, so that the empty note is the only reason left for the label to be
    // hidden.
    page.setSetupResult(true);
    page.setShortcutNote(QString());
    QVERIFY(!note->isVisible());
}

// Where the user's files from an earlier version were kept: under the
// verdict, below the shortcut note, whole and selectable, on success only.
void TstKdSetUpFinishedPage::keptFilesAreSaidOnSuccessOnly()
{
    KdSetUpFinishedPage page;
    QVERIFY(showAndWait(&page));
    auto kept = page.findChild<QLabel *>(QStringLiteral("keptFilesLabel"));
    QVERIFY(kept);
    QVERIFY(!kept->isVisible());
    // Two folders, to check that their order is kept and that they are joined with a comma.
    const QStringList places{QStringLiteral("/home/ann/.local/share/Velmo/Lumenhall/V2.0.0"),
                             QStringLiteral("/home/ann/.local/share/Velmo/Lumenhall/V1.9")};
    // Both notes are set together, since they share the space between the verdict and the button.
    page.setShortcutNote(KdSetUpFinishedPage::noDesktopFolderText());
    page.setKeptPlaces(places);
    QVERIFY(kept->isVisible());
    QCOMPARE(kept->text(), QStringLiteral("Files you added to the earlier version were kept in: ") + places.join(", "));
    QVERIFY(kept->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(page.rect().contains(onPage(kept, &page)));
    auto note = page.findChild<QLabel *>(QStringLiteral("shortcutNoteLabel"));
    QVERIFY(onPage(note, &page).bottom() <= onPage(kept, &page).top());
    QVERIFY(onPage(kept, &page).bottom() < onPage(finishButton(page), &page).top());
    page.setSetupResult(false);
    QVERIFY(!kept->isVisible());
    // As with the shortcut note, success is restored so that only the empty list can hide the
    // label.
    page.setSetupResult(true);
    page.setKeptPlaces(QStringList());
    QVERIFY(!kept->isVisible());
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TstKdSetUpFinishedPage)
#include "tst_kdsetupfinishedpage.moc"
