/*
 * Leads the user through an uninstallation on three pages: confirm, progress and result.
 * Confirming creates the uninstaller and runs it on a worker thread; when that thread finishes,
 * showResult() reads the outcome on the window's thread, fills the last page and emits finished().
 * While m_uninstalling is set, closing is refused. showPage() makes each change of page and moves
 * the keyboard focus along with it.
 */
#include "kduninstallwindow.h"
#include "ui_kduninstallwindow.h"

#include "kdartwork.h"
#include "kddialogplacement.h"
#include "kdfocusring.h"
#include "kdkeyboard.h"
#include "kdpagebackground.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QMouseEvent>
#include <QThread>

KdUninstallWindow::KdUninstallWindow(const KdUninstaller::Request &request, const QString &productName,
                                     QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdUninstallWindow)
    , m_request(request)
{
    ui->setupUi(this);
    setFixedSize(600, 450);
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(titleFor(productName));
    setWindowIcon(QIcon(KdArtwork::source(QStringLiteral(":/icon/app-icon.png"))));

    ui->logoLabel->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/logo-normal.png")));
    ui->questionLabel->setText(productName.isEmpty() ? tr("Remove this program from this computer?")
                                                     : tr("Remove %1 from this computer?").arg(productName));
    ui->addedFilesCheck->setText(tr("Also remove the files I added"));
    ui->addedFilesCheck->setAccessibleName(ui->addedFilesCheck->text());
    ui->addedFilesCheck->setChecked(m_request.removeAddedFiles);
    ui->cancelBtn->setText(tr("Cancel"));
    ui->uninstallBtn->setText(tr("Uninstall"));
    ui->busyLabel->setText(tr("Uninstalling..."));
    ui->busyBar->setAccessibleName(tr("Uninstall progress"));
    ui->busyBar->setFocusPolicy(Qt::NoFocus);
    ui->closeBtn->setText(tr("Close"));
    ui->logCaption->setText(tr("Log file:"));
    ui->logPathEdit->setAccessibleName(tr("Log file"));
    // Marked before the first showPage(), which looks up a page's main action to give it the
    // focus.
    KdKeyboard::setMainAction(ui->uninstallBtn);
    KdKeyboard::setMainAction(ui->closeBtn);

    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &QWidget::showMinimized);
    // Goes through close(), so closeEvent() can still refuse it.
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &QWidget::close);

    new KdFocusRing(this);
    showPage(ui->confirmPage);
    KdDialogPlacement::centreOnScreen(this);
}

KdUninstallWindow::~KdUninstallWindow()
{
    // The worker uses the uninstaller that this window owns, and destroying a QThread that is
    // still running aborts the program, so the destructor blocks until the removal has ended.
    if (m_worker)
        m_worker->wait();
    delete ui;
}

QString KdUninstallWindow::titleFor(const QString &productName)
{
    return productName.isEmpty() ? tr("Uninstaller") : tr("%1 Uninstaller").arg(productName);
}

QString KdUninstallWindow::failureText(KdFailure::Reason reason)
{
    switch (reason) {
    case KdFailure::Reason::None: return QString();
    case KdFailure::Reason::CannotWrite:
        return tr("Some of what was installed could not be removed. Close the program and run the uninstaller again.");
    case KdFailure::Reason::DamagedPackage:
        return tr("The record of the installed files is damaged or missing, so nothing was removed.");
    case KdFailure::Reason::AnotherInstallRunning:
        return tr("An installation of this program is running, so nothing was removed. Try again once it has finished.");
    case KdFailure::Reason::UnusableConfiguration:
        return tr("This uninstaller does not belong to the installation here, so nothing was removed.");
    // These two share the general sentence below; the other failures say what was or was not
    // removed, or what to do next.
    case KdFailure::Reason::NotEnoughSpace:
    case KdFailure::Reason::Other: break;
    }
    return tr("The uninstallation failed.");
}

// To be called before the removal ends: showResult() checks once whether there is a path and does
// not look again.
void KdUninstallWindow::setLogFilePath(const QString &path)
{
    ui->logPathEdit->setText(QDir::toNativeSeparators(path));
    ui->logPathEdit->setCursorPosition(0);
    ui->logPathEdit->setToolTip(QDir::toNativeSeparators(path));
}

bool KdUninstallWindow::isUninstalling() const
{
    return m_uninstalling;
}

int KdUninstallWindow::exitCode() const
{
    return m_exitCode;
}

void KdUninstallWindow::on_uninstallBtn_clicked()
{
    // m_uninstaller stays set after the run, so one window carries out at most one removal, even
    // if the click arrives twice.
    if (m_uninstalling || m_uninstaller)
        return;
    // The box's state at this moment counts; the request's earlier value only preset it.
    m_request.removeAddedFiles = ui->addedFilesCheck->isChecked();
    qDebug() << "uninstall confirmed, remove added files" << m_request.removeAddedFiles;
    // Set before the thread starts, so there is no moment at which the removal runs and the window
    // can be closed.
    m_uninstalling = true;
    ui->titleBar->setCloseEnabled(false);
    showPage(ui->progressPage);
    m_uninstaller.reset(new KdUninstaller(m_request));
    // The removal waits for a lock and for programs to end: not on the
    // window's thread.
    KdUninstaller *uninstaller = m_uninstaller.get();
    // The lambda holds a plain pointer; m_uninstaller remains the owner and must not be reset
    // while the thread runs.
    m_worker = QThread::create([uninstaller] { uninstaller->run(); });
    m_worker->setParent(this);
    // The window lives in another thread than the one that emits the signal, so showResult() is
    // queued and runs on the window's thread, after run() has returned. Connecting before start()
    // means that even a very short run is not missed.
    connect(m_worker, &QThread::finished, this, &KdUninstallWindow::showResult);
    m_worker->start();
}

void KdUninstallWindow::on_cancelBtn_clicked()
{
    qDebug() << "uninstall cancelled";
    close();
}

void KdUninstallWindow::on_closeBtn_clicked()
{
    close();
}

void KdUninstallWindow::showResult()
{
    m_uninstalling = false;
    ui->titleBar->setCloseEnabled(true);
    // failure() gives a detailed cause; reasonOf() reduces it to the class for which failureText()
    // has a sentence.
    const bool success = m_uninstaller->failure() == KdFailure::Cause::None;
    m_exitCode = m_uninstaller->exitCode();
    ui->resultIcon->setPixmap(KdArtwork::pixmap(success ? QStringLiteral(":/icon/setup-success.png")
                                                        : QStringLiteral(":/icon/setup-fail.png")));
    ui->resultLabel->setText(success ? tr("Uninstalled") : tr("Uninstall failed"));
    QStringList lines;
    if (!success)
        lines << failureText(KdFailure::reasonOf(m_uninstaller->failure()));
    // Listed after a success as well as a failure, since files may be left behind either way.
    const QStringList kept = m_uninstaller->kept();
    if (!kept.isEmpty()) {
        QStringList shown;
        for (const QString &path : kept)
            shown << QDir::toNativeSeparators(path);
        lines << tr("Kept, as the installation did not put them there: %1").arg(shown.join(QStringLiteral(", ")));
    }
    ui->detailLabel->setText(lines.join(QLatin1Char('\n')));
    ui->detailLabel->setVisible(!lines.isEmpty());
    const bool showLog = !success && !ui->logPathEdit->text().isEmpty();
    ui->logCaption->setVisible(showLog);
    ui->logPathEdit->setVisible(showLog);
    showPage(ui->resultPage);
    // Last, so that a receiver finds the exit code set, the result page on show and closing
    // allowed again.
    emit finished(success);
}

void KdUninstallWindow::showPage(QWidget *page)
{
    ui->pages->setCurrentWidget(page);
    // Focus goes to the page's main button, or to the page itself when it has none, so that it
    // does not stay on a button of the page just left.
    if (QAbstractButton *action = KdKeyboard::mainAction(page))
        action->setFocus(Qt::OtherFocusReason);
    else
        page->setFocus(Qt::OtherFocusReason);
}

QWidget *KdUninstallWindow::currentPage() const
{
    return ui->pages->currentWidget();
}

void KdUninstallWindow::paintEvent(QPaintEvent *)
{
    KdPageBackground::paint(this);
}

void KdUninstallWindow::keyPressEvent(QKeyEvent *event)
{
    if (KdKeyboard::handleEnter(currentPage(), event, KdKeyboard::mainAction(currentPage())))
        return;
    // Escape cancels only while nothing has started; on the other pages it gets the default
    // handling.
    if (KdKeyboard::isEscape(event) && currentPage() == ui->confirmPage) {
        on_cancelBtn_clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Every request to close comes through here, including those from the window system, such as
// Alt+F4, which the disabled title bar button could not stop.
void KdUninstallWindow::closeEvent(QCloseEvent *event)
{
    // A removal stopped half way would leave the product half there.
    if (m_uninstalling) {
        qDebug() << "close refused while uninstalling";
        event->ignore();
        return;
    }
    event->accept();
}

// Dragged by any point not taken by a control, like the installer's window.
void KdUninstallWindow::mousePressEvent(QMouseEvent *event)
{
    // Remembers where inside the window it was gripped: a window at (100, 80) pressed at (130, 95)
    // gives (30, 15). With the pointer at (200, 100), mouseMoveEvent() then puts the window at
    // (170, 85).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void KdUninstallWindow::mouseMoveEvent(QMouseEvent *event)
{
    // buttons(), not button(): a move event has no button that caused it, only those held down.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPos() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}
