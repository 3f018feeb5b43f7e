#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "kddialogplacement.h"
#include "kdextractzip.h"
#include "kdfocusring.h"
#include "kdinitalpage.h"
#include "kdkeyboard.h"
#include "kdlicensepage.h"
#include "kdpagestacklayout.h"
#include "kdpath.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QTimer>

namespace {
enum PageIndex { InitalPage = 0, LicensePage = 1, SetUpPage = 2, SetUpFinishedPage = 3 };
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_stackedLayout(nullptr)
    , m_pressed(false)
    , m_dragPos(0, 0)
    , m_initalPage(new KdInitalPage(this))
    , m_licensePage(new KdLicensePage(this))
    , m_setUpPage(new KdSetUpPage(this))
    , m_setUpFinishedPage(new KdSetUpFinishedPage(this))
    , m_extractZip(new KdExtractZip(this))
    , m_needSpace(0)
{
    ui->setupUi(this);
    setFixedSize(600, 450);
    setWindowFlags(Qt::FramelessWindowHint);

    m_stackedLayout = new KdPageStackLayout(ui->centralWidget);
    m_stackedLayout->addWidget(m_initalPage);
    m_stackedLayout->addWidget(m_licensePage);
    m_stackedLayout->addWidget(m_setUpPage);
    m_stackedLayout->addWidget(m_setUpFinishedPage);

    m_setUpPage->setProgressText(tr("Setuping..."));
    m_setUpPage->setCloseEnabled(false);

    connectPages();

    m_needSpace = m_extractZip->unzipFileSize();
    m_extractZip->setInstallPath(m_initalPage->installPath());
    showSpace();

    setWindowIcon(productIcon());
    new KdFocusRing(this);
    focusMainAction(m_initalPage);
    // Where no window manager places the window, it would open at the
    // screen's top-left corner.
    KdDialogPlacement::centreOnScreen(this);
}

QIcon MainWindow::productIcon()
{
    return QIcon(QStringLiteral(":/icon/app-icon.png"));
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::connectPages()
{
    connect(m_initalPage, &KdInitalPage::sigEnterLicense, this, [this] { showPage(LicensePage); });
    connect(m_initalPage, &KdInitalPage::sigInstallPathChanged, this, [this](const QString &path) {
        qDebug() << "input dir changed";
        m_extractZip->setInstallPath(KdPath::toSeparators(path, KdPath::nativeSeparator()));
        showSpace();
    });
    connect(m_initalPage, &KdInitalPage::sigBeginSetup, this, [this] {
        qDebug() << "KdInitalPage::sigBeginSetup now";
        showPage(SetUpPage);
        m_extractZip->begineExtract();
    });
    connect(m_licensePage, &KdLicensePage::sigCloseLicense, this, [this] { showPage(InitalPage); });
    connect(m_initalPage, &KdInitalPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpPage, &KdSetUpPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpFinishedPage, &KdSetUpFinishedPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpFinishedPage, &KdSetUpFinishedPage::sigInvokeApp, m_extractZip, &KdExtractZip::invokeApp);
    connect(m_extractZip, &KdExtractZip::sigSetupFinished, this, &MainWindow::showResult);
    connect(m_extractZip, &KdExtractZip::percentChanged, this,
            [this] { m_setUpPage->setProgress(m_extractZip->percent()); });
}

void MainWindow::setLogFilePath(const QString &path)
{
    m_logFilePath = path;
}

// The engine's message stays in the log; the page shows the class of the
// failure in the user's language and where the log is.
void MainWindow::showResult(bool success)
{
    m_setUpFinishedPage->setSetupResult(success);
    if (!success) {
        m_setUpFinishedPage->setFailureReason(m_extractZip->failureReason());
        m_setUpFinishedPage->setLogFilePath(m_logFilePath);
        showPage(SetUpFinishedPage);
        return;
    }
    // The controller's percentage can stop short of 100 while registration
    // runs; a finished installation shows a full bar before the verdict.
    m_setUpPage->setProgress(100);
    if (m_stackedLayout->currentWidget() == m_setUpPage)
        m_setUpPage->repaint();
    QTimer::singleShot(completedProgressMs, this, [this] { showPage(SetUpFinishedPage); });
}

void MainWindow::showSpace()
{
    m_initalPage->setSpace(m_needSpace, m_extractZip->driverSpace());
}

void MainWindow::setUserDefinePath(const QString &path)
{
    qDebug() << Q_FUNC_INFO << path;
    m_extractZip->setDefineInstallPath(true);
    m_extractZip->setInstallPath(path);
    m_extractZip->begineExtract();
    showPage(SetUpPage);
}

void MainWindow::slotShowPage(int index)
{
    showPage(index);
}

void MainWindow::slotCloseApp()
{
    QCoreApplication::quit();
}

void MainWindow::showPage(int index)
{
    if (index >= 0 && index < m_stackedLayout->count()) {
        m_stackedLayout->setCurrentIndex(index);
        focusMainAction(m_stackedLayout->widget(index));
    }
}

// Keys then reach the page at once; its default button is its main action.
void MainWindow::focusMainAction(QWidget *page)
{
    if (QAbstractButton *button = KdKeyboard::mainAction(page)) {
        button->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Without a main action (the progress page): the first control Tab reaches.
    for (QWidget *widget = page->nextInFocusChain(); widget && widget != page; widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && widget->isVisibleTo(page) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragPos = event->pos();
        m_pressed = true;
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_pressed = false;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        move(pos() + event->pos() - m_dragPos);
}
