/*
 * Tests the custom-install panel alone, without the page around it: its form, the default path,
 * typing and choosing a folder, the size texts and the back and setup buttons. The path can change
 * by keyboard, by folder dialog or through slotSetInstallPath(), and the tests check that the
 * field, installPath() and sigInstallPathChanged agree afterwards, with one signal per real
 * change. Tests of the folder dialog pass a callback to answerFolderDialog(), which runs it while
 * the modal dialog blocks the click. The callback has to close the dialog, or the test never gets
 * on.
 */
#include "kdinitcustomactionitem.h"
#include "kdtestlog.h"
#include "kdtestwidgets.h"

#include "kdchangeiconbutton.h"
#include "kdpath.h"
#include "kdsystem.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <limits>

using namespace KdTest;

namespace {

QLineEdit *field(const KdInitCustomActionItem &panel)
{
    // Null if the form has no such field; the tests use the result directly.
    return panel.findChild<QLineEdit *>(QStringLiteral("dirInput"));
}

// Runs `answer` on the folder dialog once it is shown (the dialog is modal, so
// this has to happen from inside its event loop) and then clicks the folder
// button. Returns whether a dialog was found.
bool answerFolderDialog(KdInitCustomActionItem *panel, const std::function<void(QFileDialog *)> &answer)
{
    bool found = false;
    // A local timer captured by reference is enough, as the click below returns only after the
    // modal dialog has closed. The connection ends with the timer.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            auto dialog = qobject_cast<QFileDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopped before the answer runs: an answer may process events itself, as the
                // column test does with qWait(), and a running timer would then start the same
                // answer again inside it.
                poll.stop();
                found = true;
                // Must end in accept() or reject(). The dialog's event loop runs inside the mouse
                // click below, which cannot return before that.
                answer(dialog);
                return;
            }
        }
    });
    poll.start();
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("openFildDlgBtn")), Qt::LeftButton);
    return found;
}

// With nothing selected, a folder dialog answers the folder it shows.
void chooseFolder(QFileDialog *dialog, const QString &folder)
{
    // The folder has to exist already, so the tests create it before they open the dialog.
    dialog->setDirectory(folder);
    // QFileDialog::accept() is protected; through QDialog it is the same call.
    static_cast<QDialog *>(dialog)->accept();
}

} // namespace

class TstKdInitCustomActionItem : public QObject
{
    Q_OBJECT

private slots:
    // Also catches a folder dialog that the panel failed to delete, since that would be a
    // top-level widget of its own.
    void cleanup() { KD_VERIFY_NO_TOP_LEVEL_WIDGETS(); }

    void formObjects_data();
    void formObjects();
    void startTexts();
    void defaultPathIsProgramFilesFolder();
    void defaultInstallPath_data();
    void defaultInstallPath();
    void typingEmitsOncePerCharacter();
    void typingInTheMiddleKeepsTheCursor();
    void samePathTwiceEmitsNothing();
    void clearingTheFieldEmitsEmptyPath();
    void folderDialogCancelled();
    void folderDialogShowsWholeColumns_data();
    void folderDialogShowsWholeColumns();
    void folderDialogChoosesFolder();
    void folderDialogSameFolderEmitsNothing();
    void folderButtonSwapsIcons();
    void setSpaceWritesLabels();
    void formatSize_data();
    void formatSize();
    void backAndSetupIgnorePath_data();
    void backAndSetupIgnorePath();
    void disabledSetupEmitsNothing();
};

void TstKdInitCustomActionItem::formObjects_data()
{
    const QString spaceLabelStyle = "font: 12px \"Microsoft YaHei\";";
    const QString buttonSize = "Fixed/Fixed min=120x40 max=120x40";
    addFormColumns();
    addFormRow("KdInitCustomActionItem", "KdInitCustomActionItem");
    // The caption sits 5 pixels lower than the panel's top, clear of the
    // banner's wave; the gaps below it give the room back.
    addFormRow("verticalLayout_2", "QVBoxLayout", "", "QVBoxLayout spacing=8 margins=25,0,25,15");
    addFormRow("installDirLable", "QLabel", "font: 16px \"Microsoft YaHei\";\ncolor: #737885;\npadding: 5px 0px 0px 0px;");
    addFormRow("verticalLayout", "QVBoxLayout", "", "QVBoxLayout spacing=10 margins=0,0,0,0");
    // The frame draws the border around the borderless line edit within it. Its second rule
    // matches only while the dynamic property noSpace is true and swaps the thin grey border for a
    // thicker red one.
    addFormRow("dirChoinceFrame", "QFrame",
               "#dirChoinceFrame{border: 1px solid #e5e5e5;\n"
               "border-radius:5px\n"
               "}\n"
               "#dirChoinceFrame[noSpace=\"true\"]{border: 2px solid #df3c39;}",
               "", "Preferred/Fixed min=0x40 max=16777215x40");
    addFormRow("horizontalLayout_2", "QHBoxLayout", "", "QHBoxLayout spacing=0 margins=0,0,0,0");
    addFormRow("dirInput", "QLineEdit", "border:none;\nfont: 16px \"Microsoft YaHei\";");
    // A plain widget one pixel wide, used as the dividing line between the path field and the
    // folder button.
    addFormRow("widget", "QWidget", "background-color: rgb(229, 229, 229);", "",
               "Fixed/Preferred min=1x0 max=1x16777215");
    addFormRow("openFildDlgBtn", "KdChangeIconButton", "border:none;", "", "Fixed/Preferred min=80x0 max=80x16777215");
    addFormRow("horizontalLayout_3", "QHBoxLayout", "", "QHBoxLayout spacing=30 margins=0,0,0,0");
    addFormRow("needSpaceLabel", "QLabel", spaceLabelStyle);
    addFormRow("avaibleSpaceLabel", "QLabel", spaceLabelStyle);
    addFormRow("horizontalLayout", "QHBoxLayout", "", "QHBoxLayout spacing=10 margins=0,0,0,0");
    addFormRow("backBtn", "QPushButton",
               "QPushButton{background-color: #ffffff;\n"
               "border: 1px solid  #e5e5e5;\n"
               "border-radius:4px;\n"
               "padding: 5px;\n"
               "font: 16px \"Microsoft YaHei\";\n"
               "color: #0d152d;}\n"
               "QPushButton:hover{background-color:#F5F5F5}\n"
               "QPushButton:pressed{background-color:#d8d8d8}",
               "", buttonSize);
    // Same fixed 120x40 as the back button; the style comes from the helper for primary buttons,
    // called with 16.
    addFormRow("setupBtn", "QPushButton", primaryButtonStyle(16), "", buttonSize);
}

void TstKdInitCustomActionItem::formObjects()
{
    KdInitCustomActionItem panel;
    verifyFormObject(&panel);
}

void TstKdInitCustomActionItem::startTexts()
{
    KdInitCustomActionItem panel;
    // On its own the panel still shows the form's filler text in these labels; the size labels get
    // real text with the first setSpace().
    QCOMPARE(textOf(&panel, "installDirLable"), QString("TextLabel"));
    QCOMPARE(textOf(&panel, "needSpaceLabel"), QString("TextLabel"));
    QCOMPARE(textOf(&panel, "avaibleSpaceLabel"), QString("TextLabel"));
    QCOMPARE(textOf(&panel, "backBtn"), QString("back"));
    QCOMPARE(textOf(&panel, "setupBtn"), QString("setup"));
    QCOMPARE(textOf(&panel, "openFildDlgBtn"), QString());
    QVERIFY(panel.findChild<QPushButton *>("setupBtn")->isEnabled());
    // An invalid variant means the property was never set, which is stricter than false: a fresh
    // panel has made no statement about space yet.
    QVERIFY(!panel.findChild<QFrame *>("dirChoinceFrame")->property("noSpace").isValid());
}

void TstKdInitCustomActionItem::defaultPathIsProgramFilesFolder()
{
    const QString folder = KdSystem::programFilesFolder();
    QVERIFY(!folder.isEmpty());
    // The panel adds a final separator only if the folder lacks one, so a root folder such as /
    // does not become //.
    const QString expected = folder.endsWith('/') ? folder : folder + '/';

    // Must exist before the panel, because the line it checks is written by the constructor.
    LogCapture log;
    KdInitCustomActionItem panel;

    QCOMPARE(panel.installPath(), expected);
    QCOMPARE(field(panel)->text(), expected);
    // Compares the complete list, so any further message logged during construction makes this
    // fail too.
    QCOMPARE(log.lines(),
             QStringList("KdInitCustomActionItem::KdInitCustomActionItem(QWidget*) \"" + expected + "\""));
}

void TstKdInitCustomActionItem::defaultInstallPath_data()
{
    QTest::addColumn<QString>("folder");
    // Passing the separator as an argument lets the Windows rules be tested on Linux and the other
    // way round.
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar backslash('\\');
    const QChar slash('/');
    QTest::newRow("windows folder") << "C:\\Program Files (x86)" << backslash << "C:\\Program Files (x86)\\";
    QTest::newRow("windows folder with backslash") << "C:\\Program Files\\" << backslash << "C:\\Program Files\\";
    // With a backslash as separator, forward slashes are converted before the final one is added:
    // C:/Program Files becomes C:\Program Files\.
    QTest::newRow("windows folder with slashes") << "C:/Program Files" << backslash << "C:\\Program Files\\";
    QTest::newRow("linux folder") << "/opt" << slash << "/opt/";
    QTest::newRow("linux folder with slash") << "/opt/" << slash << "/opt/";
    // On Linux a backslash is an ordinary character in a file name, so it stays and only the final
    // slash is added.
    QTest::newRow("linux backslash kept") << "/home/a\\b" << slash << "/home/a\\b/";
    // Adding the separator to an empty folder would give /, which is the root directory, so empty
    // has to stay empty.
    QTest::newRow("no folder: nothing proposed") << "" << slash << "";
    QTest::newRow("no folder on windows") << "" << backslash << "";
}

void TstKdInitCustomActionItem::defaultInstallPath()
{
    QFETCH(QString, folder);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(KdInitCustomActionItem::defaultInstallPath(folder, separator), expected);
}

void TstKdInitCustomActionItem::typingEmitsOncePerCharacter()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    const QString start = panel.installPath();
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);
    QLineEdit *input = field(panel);
    input->setFocus();
    // Puts the cursor behind the default path so that the letters are appended, which the expected
    // values start + "a" and so on depend on.
    QTest::keyClick(input, Qt::Key_End);

    QTest::keyClicks(input, "abc");

    // Three keys, three signals, each carrying the whole path so far. Were the panel's own update
    // of the field reported as a further change, the count would be higher.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), start + "a");
    QCOMPARE(spy.at(1).at(0).toString(), start + "ab");
    QCOMPARE(spy.at(2).at(0).toString(), start + "abc");
    QCOMPARE(panel.installPath(), start + "abc");
    QCOMPARE(input->text(), start + "abc");
}

void TstKdInitCustomActionItem::typingInTheMiddleKeepsTheCursor()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    panel.slotSetInstallPath("/data/apps/");
    QLineEdit *input = field(panel);
    input->setFocus();
    // Position 5 lies between /data and the next slash.
    input->setCursorPosition(5);

    QTest::keyClicks(input, "-old");

    // Had the panel written the path back with setText() after each key, the cursor would jump to
    // the end after the first one, giving /data-/apps/old.
    QCOMPARE(input->text(), QString("/data-old/apps/"));
    QCOMPARE(panel.installPath(), QString("/data-old/apps/"));
    // Started at 5, plus the four characters of -old.
    QCOMPARE(input->cursorPosition(), 9);
    // Undo still works: the field's history was not wiped by writing it back.
    QVERIFY(input->isUndoAvailable());
}

void TstKdInitCustomActionItem::samePathTwiceEmitsNothing()
{
    KdInitCustomActionItem panel;
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);

    panel.slotSetInstallPath("/srv/apps");
    panel.slotSetInstallPath("/srv/apps");
    // The first call differs from the default path and is reported; the second changes nothing and
    // must stay silent.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(field(panel)->text(), QString("/srv/apps"));

    // Exact comparison: another case is another path.
    panel.slotSetInstallPath("/SRV/apps");
    QCOMPARE(spy.count(), 2);
}

void TstKdInitCustomActionItem::clearingTheFieldEmitsEmptyPath()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);
    QLineEdit *input = field(panel);
    input->setFocus();

    // With everything selected, Backspace deletes the path in one edit, so one signal is expected
    // and not one per character.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Backspace);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString());
    // An empty path is stored as it is; the panel does not fall back to its default folder.
    QCOMPARE(panel.installPath(), QString());
}

void TstKdInitCustomActionItem::folderDialogCancelled()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    const QString start = panel.installPath();
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);
    LogCapture log;
    QString dialogDirectory;
    QFileDialog::Options dialogOptions;

    // The values are copied out while the dialog is open, as it may be gone when the click
    // returns. A failing QVERIFY in here would leave only the lambda, skip reject() and keep the
    // dialog open, so the checks come afterwards.
    const bool shown = answerFolderDialog(&panel, [&](QFileDialog *dialog) {
        dialogDirectory = dialog->directory().absolutePath();
        dialogOptions = dialog->options();
        dialog->reject();
    });

    QVERIFY(shown);
    // The default path ends with a separator, which absolutePath() drops, so both sides are
    // compared in the same form.
    QCOMPARE(dialogDirectory, QDir(start).absolutePath());
    QVERIFY(dialogOptions.testFlag(QFileDialog::ShowDirsOnly));
    // With this option a folder reached through a symbolic link keeps the link's path instead of
    // the target's.
    QVERIFY(dialogOptions.testFlag(QFileDialog::DontResolveSymlinks));
    QVERIFY(log.lines().contains("give up select file"));
    // Cancelling must leave no trace: no signal, and the path and the field as before.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.installPath(), start);
    QCOMPARE(field(panel)->text(), start);
}

void TstKdInitCustomActionItem::folderDialogShowsWholeColumns_data()
{
    // The dialog's width (0: as it opens); the user may narrow it.
    QTest::addColumn<int>("width");
    QTest::newRow("as it opens") << 0;
    QTest::newRow("narrowed") << 520;
}

// In the folder dialog's detail list every column but the name is as wide as
// its widest entry and lies inside the list: a folder name longer than the
// list takes the name column's room, never the dates'. Folders have no size
// or type worth a column.
void TstKdInitCustomActionItem::folderDialogShowsWholeColumns()
{
    QFETCH(int, width);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(QDir().mkpath(temp.path() + QStringLiteral("/Games")));
    // A name of 120 characters is wider than the list, which forces the name column to compete
    // with the others for room.
    QVERIFY(QDir().mkpath(temp.path() + QLatin1Char('/') + QString(120, QLatin1Char('n'))));
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    // Findings are collected here and checked after the dialog has closed.
    QStringList cut;
    int checkedColumns = 0;
    bool hiddenSizeAndType = false;

    const bool shown = answerFolderDialog(&panel, [&](QFileDialog *dialog) {
        // The columns under test exist only in the detail view; the other mode shows plain names.
        dialog->setViewMode(QFileDialog::Detail);
        if (width > 0)
            dialog->resize(width, dialog->height());
        dialog->setDirectory(temp.path());
        auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (list) {
            // The file system model fills the list from a thread of its own.
            QDeadlineTimer deadline(10000);
            // Waits for both folders created above, for at most ten seconds. Measuring earlier
            // would give the widths of an empty or half-filled list.
            while (list->model()->rowCount(list->rootIndex()) < 2 && !deadline.hasExpired())
                QTest::qWait(20);
            // A little more time for the columns to settle after the last row has arrived.
            QTest::qWait(100);
            const QHeaderView *header = list->header();
            // Columns of Qt's file system model: 0 is the name, 1 the size, 2 the type and 3 the
            // date, which has to remain visible.
            hiddenSizeAndType = header->isSectionHidden(1) && header->isSectionHidden(2) && !header->isSectionHidden(3);
            // Starts at 1, because the name column is the one allowed to be cut.
            for (int column = 1; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                ++checkedColumns;
                // Public as a QAbstractItemView; the tree view's own answer.
                const int needed = qMax(static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(column),
                                        header->sectionSizeHint(column));
                // The column's right edge in the visible area. A column can be wide enough and
                // still end outside the list: starting at 400 with 150 pixels it ends at 550, too
                // far for a list 500 wide.
                const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
                if (header->sectionSize(column) < needed || right > list->viewport()->width())
                    cut << QStringLiteral("%1: %2 of %3 pixels, ends at %4 of %5")
                               .arg(column).arg(header->sectionSize(column)).arg(needed).arg(right)
                               .arg(list->viewport()->width());
            }
        }
        dialog->reject();
    });

    QVERIFY(shown);
    // Without this, a missing list or a list with all these columns hidden would pass, as nothing
    // would have been added to cut.
    QVERIFY(checkedColumns > 0);
    QVERIFY(hiddenSizeAndType);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TstKdInitCustomActionItem::folderDialogChoosesFolder()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString chosen = temp.path() + "/Games";
    QVERIFY(QDir().mkpath(chosen));
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);

    QVERIFY(answerFolderDialog(&panel, [&](QFileDialog *dialog) { chooseFolder(dialog, chosen); }));

    // A chosen folder has no final separator.
    QCOMPARE(spy.count(), 1);
    // Unlike the default path, which ends with a separator, the choice is taken over as the dialog
    // returns it.
    QCOMPARE(spy.at(0).at(0).toString(), chosen);
    QCOMPARE(panel.installPath(), chosen);
    QCOMPARE(field(panel)->text(), chosen);
}

void TstKdInitCustomActionItem::folderDialogSameFolderEmitsNothing()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    // Set before the spy is created, so that this change is not counted.
    panel.slotSetInstallPath(temp.path());
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigInstallPathChanged);
    LogCapture log;

    QVERIFY(answerFolderDialog(&panel, [&](QFileDialog *dialog) { chooseFolder(dialog, temp.path()); }));

    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.installPath(), temp.path());
    // Silence alone could also mean that the dialog was cancelled; the absent message shows that
    // the folder was accepted and found unchanged.
    QVERIFY(!log.lines().contains("give up select file"));
}

void TstKdInitCustomActionItem::folderButtonSwapsIcons()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    auto folderButton = panel.findChild<KdChangeIconButton *>("openFildDlgBtn");
    QVERIFY(sameImage(folderButton->icon(), ":/icon/file.png"));
    // The right button changes the icon but does not count as a click, so the folder dialog stays
    // closed and the test is not blocked.
    QTest::mousePress(folderButton, Qt::RightButton);
    QVERIFY(sameImage(folderButton->icon(), ":/icon/file-selected.png"));
    QTest::mouseRelease(folderButton, Qt::RightButton);
    QVERIFY(sameImage(folderButton->icon(), ":/icon/file.png"));
}

void TstKdInitCustomActionItem::setSpaceWritesLabels()
{
    KdInitCustomActionItem panel;
    const qulonglong gib = 1073741824ULL;
    // The 12345 bytes beyond 41 GiB disappear in rounding down, just as 227376699 bytes, about
    // 216.8 MiB, read 216MB.
    panel.setSpace(227376699ULL, 41 * gib + 12345);
    QCOMPARE(textOf(&panel, "needSpaceLabel"), QString("need space:216MB"));
    QCOMPARE(textOf(&panel, "avaibleSpaceLabel"), QString("availble space:41GB"));
    // The panel only writes the figures; it never judges them.
    QVERIFY(panel.findChild<QPushButton *>("setupBtn")->isEnabled());
}

void TstKdInitCustomActionItem::formatSize_data()
{
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QString>("expected");

    // The rows sit on both sides of each change of unit. Units are multiples of 1024 and fractions
    // are dropped: 1025 is 1KB, and 5000000000 / 1073741824, about 4.66, is 4GB.
    QTest::newRow("zero") << 0ULL << "0B";
    QTest::newRow("1023") << 1023ULL << "1023B";
    QTest::newRow("1024") << 1024ULL << "1KB";
    QTest::newRow("1025") << 1025ULL << "1KB";
    QTest::newRow("2^20 - 1") << 1048575ULL << "1023KB";
    QTest::newRow("2^20") << 1048576ULL << "1MB";
    QTest::newRow("payload") << 227376699ULL << "216MB";
    QTest::newRow("2^30 - 1") << 1073741823ULL << "1023MB";
    QTest::newRow("2^30") << 1073741824ULL << "1GB";
    QTest::newRow("5e9") << 5000000000ULL << "4GB";
    // GB is the largest unit, so from here on the number grows instead of the unit changing.
    QTest::newRow("2^40") << 1099511627776ULL << "1024GB";
    // 2^64 - 1 divided by 2^30 is just under 17179869184 and is cut to 17179869183, which shows
    // that the calculation neither overflows nor rounds up.
    QTest::newRow("largest") << std::numeric_limits<qulonglong>::max() << "17179869183GB";
}

void TstKdInitCustomActionItem::formatSize()
{
    QFETCH(qulonglong, size);
    QFETCH(QString, expected);
    KdInitCustomActionItem panel;
    QCOMPARE(panel.formatSize(size), expected);
}

void TstKdInitCustomActionItem::backAndSetupIgnorePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("back, empty path") << "" << "backBtn" << QByteArray(SIGNAL(sigBack()));
    QTest::newRow("setup, empty path") << "" << "setupBtn" << QByteArray(SIGNAL(sigBeginSetup()));
    // Outer blanks, a relative path and a backslash: the panel neither trims nor corrects the text
    // and still reports the click.
    QTest::newRow("setup, odd path") << "  relative\\dir " << "setupBtn" << QByteArray(SIGNAL(sigBeginSetup()));
}

void TstKdInitCustomActionItem::backAndSetupIgnorePath()
{
    QFETCH(QString, path);
    QFETCH(QString, buttonName);
    QFETCH(QByteArray, signal);
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    // Done before the spy is created, leaving only the click to be counted. It also replaces the
    // default path, which would otherwise hide the empty case.
    panel.slotSetInstallPath(path);
    QSignalSpy spy(&panel, signal.constData());

    QTest::mouseClick(panel.findChild<QPushButton *>(buttonName), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(panel.installPath(), path);
}

void TstKdInitCustomActionItem::disabledSetupEmitsNothing()
{
    KdInitCustomActionItem panel;
    QVERIFY(showAndWait(&panel));
    QSignalSpy spy(&panel, &KdInitCustomActionItem::sigBeginSetup);
    auto setup = panel.findChild<QPushButton *>("setupBtn");

    panel.setSetupEnabled(false);
    QTest::mouseClick(setup, Qt::LeftButton);
    // A disabled button swallows the click. The same click after enabling yields one signal, which
    // proves that it does reach the button.
    QCOMPARE(spy.count(), 0);
    panel.setSetupEnabled(true);
    QTest::mouseClick(setup, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

// Widgets need the QApplication that this main() creates; the generated include below completes
// the test class, whose slots QtTest finds by name through the meta-object.
QTEST_MAIN(TstKdInitCustomActionItem)
#include "tst_kdinitcustomactionitem.moc"
