/*
 * Shows how an installation ended and offers the one action that fits. The constructor takes the
 * form, adds the labels and the log row that the form lacks, all hidden, and starts in the success
 * state. Each setter stores or displays its piece and then calls updateFailureDetails(), which
 * alone decides what is visible, so the setters may be called in any order and more than once.
 * User actions leave as signals, except minimising and opening the log folder, which the page does
 * itself.
 */
#include "kdsetupfinishedpage.h"
#include "ui_kdsetupfinishedpage.h"

#include "kdartwork.h"
#include "kdelidedpathedit.h"
#include "kdfocusring.h"
#include "kdkeyboard.h"
#include "kdpagebackground.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

KdSetUpFinishedPage::KdSetUpFinishedPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdSetUpFinishedPage)
    , m_parent(parent)
    , m_success(true)
{
    ui->setupUi(this);
    setFixedSize(600, 450);
    ui->actionWdg->setFixedHeight(160);
    // The picture area takes what the other two strips leave of the 450 pixels: with a title bar
    // of 40 it would be 450 - 160 - 40 = 250. The action area is fixed first because its height is
    // read back here.
    ui->bgImgWdg->setFixedHeight(450 - ui->actionWdg->height() - ui->titleBar->height());

    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &KdSetUpFinishedPage::slotMinClicked);
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &KdSetUpFinishedPage::sigClosedClicked);

    addSmallLogo();
    // Must come before setSetupResult(), which ends in updateFailureDetails() and uses the labels
    // and the log row created here.
    addFailureDetails();
    KdKeyboard::setMainAction(ui->finisheBtn);
    setSetupResult(true);
}

KdSetUpFinishedPage::~KdSetUpFinishedPage()
{
    qDebug() << Q_FUNC_INFO;
    // Frees only the form object; the widgets it points to are children of this page and go with
    // it.
    delete ui;
}

void KdSetUpFinishedPage::setSetupResult(bool success)
{
    m_success = success;
    if (success) {
        ui->resultIcon->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/setup-success.png")));
        ui->setupTipLabel->setText(tr("setup success"));
        ui->finisheBtn->setText(tr("Immediate experience"));
    } else {
        ui->resultIcon->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/setup-fail.png")));
        ui->setupTipLabel->setText(tr("setup fail"));
        ui->finisheBtn->setText(tr("close"));
    }
    // Only after the new text is set, since the width is measured from it.
    fitButtonToText();
    updateFailureDetails();
}

void KdSetUpFinishedPage::setFailureReason(KdFailure::Reason reason)
{
    m_failureReason = reason;
    m_reasonLabel->setText(reasonText(reason));
    updateFailureDetails();
}

void KdSetUpFinishedPage::setLogFilePath(const QString &path)
{
    m_logPathEdit->setText(path);
    // setText() leaves the cursor at the end, which would scroll a long path to its tail; at 0 its
    // beginning is in view.
    m_logPathEdit->setCursorPosition(0);
    m_logPathEdit->setToolTip(path);
    // The field is as wide as the path where the row has room; the layout
    // narrows it, and it elides the middle, where there is not.
    m_logPathEdit->updateGeometry();
    updateFailureDetails();
}

void KdSetUpFinishedPage::setShortcutNote(const QString &whyNoShortcut)
{
    // The bare reason is kept beside the label's full sentence; whether it is empty decides if the
    // label shows.
    m_shortcutNote = whyNoShortcut;
    m_shortcutLabel->setText(whyNoShortcut.isEmpty() ? QString()
                                                     : tr("No desktop shortcut was created: %1").arg(whyNoShortcut));
    updateFailureDetails();
}

void KdSetUpFinishedPage::setKeptPlaces(const QStringList &places, const QStringList &atRestart,
                                        const QStringList &notRemoved)
{
    // One line for each list that has entries, in a fixed order. Three empty lists give an empty
    // text, which hides the label. The kept places are named in full because the user needs them
    // to find the files; the other two lists go through shortList().
    QStringList lines;
    if (!places.isEmpty())
        lines << tr("Files you added to the earlier version were kept in: %1").arg(places.join(QStringLiteral(", ")));
    if (!atRestart.isEmpty())
        lines << tr("Files of the earlier version that are in use will be removed when the computer restarts: %1")
                     .arg(shortList(atRestart));
    if (!notRemoved.isEmpty())
        lines << tr("Files of the earlier version could not be removed: %1").arg(shortList(notRemoved));
    m_keptLabel->setText(lines.join(QLatin1Char('\n')));
    updateFailureDetails();
}

QString KdSetUpFinishedPage::shortList(const QStringList &paths)
{
    const int shown = 3;
    // Five paths a to e give "a, b, c and 2 more"; three or fewer are listed without a tail. mid()
    // copes with a list shorter than three.
    QString text = paths.mid(0, shown).join(QStringLiteral(", "));
    if (paths.size() > shown)
        text += tr(" and %n more", nullptr, paths.size() - shown);
    return text;
}

QString KdSetUpFinishedPage::noDesktopFolderText()
{
    return tr("this system has no desktop folder");
}

QString KdSetUpFinishedPage::logFolder() const
{
    // The field's text is the only record of the log path, so the folder is derived from it:
    // /tmp/logs/run.log gives /tmp/logs.
    return QFileInfo(m_logPathEdit->text()).absolutePath();
}

void KdSetUpFinishedPage::openLogFolder()
{
    const QString folder = logFolder();
    // A failure to open is only logged; the path stays on the page, where it can be copied.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qDebug() << "cannot open the log folder" << folder;
}

QString KdSetUpFinishedPage::reasonText(KdFailure::Reason reason)
{
    // Without a default case, compilers that check enum switches can report a reason that is not
    // handled. Other, and any value not listed, gets the general sentence at the end.
    switch (reason) {
    case KdFailure::Reason::None:
        return QString();
    case KdFailure::Reason::NotEnoughSpace:
        return tr("There is not enough free space on the disk.");
    case KdFailure::Reason::CannotWrite:
        return tr("The installation folder cannot be written to.");
    case KdFailure::Reason::DamagedPackage:
        return tr("The installation package is damaged.");
    case KdFailure::Reason::AnotherInstallRunning:
        return tr("Another installation of this product is running.");
    case KdFailure::Reason::UnusableConfiguration:
        return tr("The installer's configuration cannot be used.");
    case KdFailure::Reason::Other:
        break;
    }
    return tr("An unexpected error occurred.");
}

// The button keeps its designed 240 pixels unless its text needs more (the
// untranslated English), which would otherwise be cut.
void KdSetUpFinishedPage::fitButtonToText()
{
    const int designWidth = 240;
    // The style sheet's font must be applied before sizeHint() is asked, or the text would be
    // measured in the wrong type.
    ui->finisheBtn->ensurePolished();
    ui->finisheBtn->setFixedWidth(designWidth);
    // A hint of 280 widens the button to 280; a hint of 180 leaves it at 240.
    ui->finisheBtn->setFixedWidth(qMax(designWidth, ui->finisheBtn->sizeHint().width()));
}

// The details belong to the failure state only; a success shows none.
void KdSetUpFinishedPage::updateFailureDetails()
{
    // Recomputed from the stored state each time: the reason and the log row need a failure, the
    // two notes need a success, and each also needs something to say. Text set for the other state
    // is kept, and appears if the verdict changes.
    m_reasonLabel->setVisible(!m_success && m_failureReason != KdFailure::Reason::None);
    m_logRow->setVisible(!m_success && !m_logPathEdit->text().isEmpty());
    m_shortcutLabel->setVisible(m_success && !m_shortcutNote.isEmpty());
    m_keptLabel->setVisible(m_success && !m_keptLabel->text().isEmpty());
}

// The reason under the verdict, in the same white type but smaller; the log
// path above the button, on the light ground, in the captions' grey.
void KdSetUpFinishedPage::addFailureDetails()
{
    m_reasonLabel = new QLabel(ui->bgImgWdg);
    m_reasonLabel->setObjectName(QStringLiteral("failureReasonLabel"));
    m_reasonLabel->setAlignment(Qt::AlignCenter);
    m_reasonLabel->setStyleSheet(QStringLiteral("font: 16px \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);"));
    // Directly after the verdict's row. indexOf() gives -1 for an item that is not in the layout,
    // so the label would then land at the top, at index 0.
    const int underVerdict = ui->verticalLayout_2->indexOf(ui->horizontalLayout_3) + 1;
    ui->verticalLayout_2->insertWidget(underVerdict, m_reasonLabel);

    m_logRow = new QWidget(ui->actionWdg);
    m_logRow->setObjectName(QStringLiteral("logPathWdg"));
    auto row = new QHBoxLayout(m_logRow);
    row->setContentsMargins(25, 0, 25, 0);
    row->setSpacing(4);
    // This stretch and the one at the end of the row share the spare width and so centre the
    // caption, path and button.
    row->addStretch();
    auto caption = new QLabel(tr("Log file:"), m_logRow);
    caption->setObjectName(QStringLiteral("logPathCaption"));
    caption->setStyleSheet(QStringLiteral("font: 12px \"Microsoft YaHei\";\ncolor: #737885;"));
    row->addWidget(caption);
    m_logPathEdit = new KdElidedPathEdit(m_logRow);
    m_logPathEdit->setObjectName(QStringLiteral("logPathEdit"));
    m_logPathEdit->setFrame(false);
    m_logPathEdit->setAccessibleName(tr("Log file:"));
    m_logPathEdit->setStyleSheet(
        QStringLiteral("border:none;\nbackground: transparent;\nfont: 12px \"Microsoft YaHei\";\ncolor: #0d152d;"));
    KdFocusRing::useThemeSelection(m_logPathEdit);
    caption->setBuddy(m_logPathEdit);
    row->addWidget(m_logPathEdit);
    row->addSpacing(4);
    auto folderButton = new QPushButton(tr("Open folder"), m_logRow);
    folderButton->setObjectName(QStringLiteral("logFolderBtn"));
    folderButton->setAccessibleName(tr("Open the log folder"));
    folderButton->setCursor(Qt::PointingHandCursor);
    folderButton->setStyleSheet(QStringLiteral("QPushButton{border:none;\nbackground: transparent;\nfont: 12px \"Microsoft "
                                               "YaHei\";\ncolor: #FF5722;}\nQPushButton:hover{color: #ff895f;}"));
    connect(folderButton, &QPushButton::clicked, this, &KdSetUpFinishedPage::openLogFolder);
    row->addWidget(folderButton);
    row->addStretch();
    // The row goes in at 1 and the gap at 2, so the item that was at 1 ends up below both: A, B
    // becomes A, row, gap, B.
    ui->verticalLayout->insertWidget(1, m_logRow);
    // Clear of the button and of both focus rings.
    ui->verticalLayout->insertSpacing(2, logRowGap);
    m_logRow->hide();
    m_reasonLabel->hide();
    // The shortcut note comes before the kept note, which looks up its own place from it.
    addShortcutNote();
    addKeptNote();
}

// Under the verdict of a success, in the reason's place and type.
void KdSetUpFinishedPage::addShortcutNote()
{
    m_shortcutLabel = new QLabel(ui->bgImgWdg);
    m_shortcutLabel->setObjectName(QStringLiteral("shortcutNoteLabel"));
    m_shortcutLabel->setAlignment(Qt::AlignCenter);
    m_shortcutLabel->setWordWrap(true);
    m_shortcutLabel->setStyleSheet(QStringLiteral("font: 14px \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);"));
    // The same index as the reason's label, which moves down by one. The two never show together,
    // as one needs a failure and the other a success.
    const int underVerdict = ui->verticalLayout_2->indexOf(ui->horizontalLayout_3) + 1;
    ui->verticalLayout_2->insertWidget(underVerdict, m_shortcutLabel);
    m_shortcutLabel->hide();
}

// Under the shortcut note, in its type; long paths wrap.
void KdSetUpFinishedPage::addKeptNote()
{
    m_keptLabel = new QLabel(ui->bgImgWdg);
    m_keptLabel->setObjectName(QStringLiteral("keptFilesLabel"));
    m_keptLabel->setAlignment(Qt::AlignCenter);
    m_keptLabel->setWordWrap(true);
    m_keptLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_keptLabel->setStyleSheet(QStringLiteral("font: 14px \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);"));
    const int underShortcutNote = ui->verticalLayout_2->indexOf(m_shortcutLabel) + 1;
    ui->verticalLayout_2->insertWidget(underShortcutNote, m_keptLabel);
    m_keptLabel->hide();
}

void KdSetUpFinishedPage::keyPressEvent(QKeyEvent *event)
{
    // True means that the key has been dealt with; other keys take QWidget's default handling.
    if (KdKeyboard::handleEnter(this, event, ui->finisheBtn))
        return;
    QWidget::keyPressEvent(event);
}

void KdSetUpFinishedPage::slotMinClicked()
{
    // The page is only a part of the window, so the widget it was built with is minimised; a page
    // built without a parent does nothing.
    KdPageBackground::minimize(m_parent);
}

// Connected through its name by the form's setupUi(), which matches on_<object>_<signal>. Renaming
// the button or this slot would break the link without a compile error.
void KdSetUpFinishedPage::on_finisheBtn_clicked()
{
    // The button follows the last verdict set; after a failure it raises the same signal as the
    // title bar's close button.
    if (m_success)
        emit sigInvokeApp();
    else
        emit sigClosedClicked();
}

void KdSetUpFinishedPage::paintEvent(QPaintEvent *)
{
    KdPageBackground::paint(this);
}

// Created after the form so that it lies above the title bar's left end.
void KdSetUpFinishedPage::addSmallLogo()
{
    auto logo = new QLabel(this);
    logo->setFixedSize(140, 30);
    logo->move(25, 15);
    logo->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/logo-small.png")));
}
