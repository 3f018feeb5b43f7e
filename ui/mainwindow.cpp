#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "kdartwork.h"
#include "kddialogplacement.h"
#include "kdextractzip.h"
#include "kdfocusring.h"
#include "kdinitalpage.h"
#include "kdinstancemark.h"
#include "kdkeyboard.h"
#include "kdlicensepage.h"
#include "kdpagestacklayout.h"
#include "kdpath.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"
#include "kdsetupconfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

namespace {
enum PageIndex { InitalPage = 0, LicensePage = 1, SetUpPage = 2, SetUpFinishedPage = 3 };

// How often a waiting installer looks whether the other one has ended.
const int instanceRetryMs = 1000;
} // namespace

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

    const KdSetupConfig *config = m_extractZip->setupConfig();
    const QString productName = config ? config->DisplayName().trimmed() : QString();
    setWindowTitle(titleFor(productName));
    m_setUpPage->setProductName(productName);
    m_setUpPage->setProgressText(tr("Setuping..."));
    m_setUpPage->setCloseEnabled(false);

    connectPages();
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::refuseSessionEndWhileInstalling);

    m_needSpace = m_extractZip->unzipFileSize();
    // An update goes where the earlier version is, not into Program Files.
    const QString earlier = m_extractZip->earlierInstallBase();
    if (!earlier.isEmpty())
        m_initalPage->setInstallPath(earlier);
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
    return QIcon(KdArtwork::source(QStringLiteral(":/icon/app-icon.png")));
}

QString MainWindow::titleFor(const QString &productName)
{
    return productName.isEmpty() ? tr("Setup") : tr("%1 Setup").arg(productName);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::connectPages()
{
    connect(m_initalPage, &KdInitalPage::sigEnterLicense, this, [this] {
        m_licenseOpener = QApplication::focusWidget();
        showPage(LicensePage);
    });
    connect(m_initalPage, &KdInitalPage::sigInstallPathChanged, this, [this](const QString &path) {
        qDebug() << "input dir changed";
        m_extractZip->setInstallPath(KdPath::toSeparators(path, KdPath::nativeSeparator()));
        showSpace();
    });
    connect(m_initalPage, &KdInitalPage::sigBeginSetup, this, [this] {
        qDebug() << "KdInitalPage::sigBeginSetup now";
        m_installing = true;
        showPage(SetUpPage);
        m_extractZip->begineExtract();
    });
    connect(m_licensePage, &KdLicensePage::sigCloseLicense, this, &MainWindow::closeLicence);
    connect(m_initalPage, &KdInitalPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpPage, &KdSetUpPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpFinishedPage, &KdSetUpFinishedPage::sigClosedClicked, this, &MainWindow::slotCloseApp);
    connect(m_setUpFinishedPage, &KdSetUpFinishedPage::sigInvokeApp, m_extractZip, &KdExtractZip::invokeApp);
    connect(m_extractZip, &KdExtractZip::sigFinishing, m_setUpPage, &KdSetUpPage::slotShowCleanup);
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
    m_installing = false;
    m_setUpFinishedPage->setSetupResult(success);
    if (!success) {
        m_setUpFinishedPage->setFailureReason(m_extractZip->failureReason());
        m_setUpFinishedPage->setLogFilePath(m_logFilePath);
        showPage(SetUpFinishedPage);
        return;
    }
    // The controller's percentage can stop short of 100 while registration
    // runs; a finished installation shows a full bar before the verdict.
    m_setUpFinishedPage->setKeptPlaces(m_extractZip->keptPlaces(), m_extractZip->removedAtRestart(),
                                       m_extractZip->notRemoved());
    m_setUpFinishedPage->setShortcutNote(m_extractZip->desktopSwitchedOff() ? KdSetUpFinishedPage::noDesktopFolderText()
                                                                            : QString());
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
    m_installing = true;
    m_extractZip->setDefineInstallPath(true);
    m_extractZip->setInstallPath(path);
    m_extractZip->begineExtract();
    showPage(SetUpPage);
}

// Back where the user left: on the control that opened the licence (the
// link), so that Tab and Enter go on from there.
void MainWindow::closeLicence()
{
    showPage(InitalPage);
    QWidget *opener = m_licenseOpener;
    m_licenseOpener = nullptr;
    if (opener && m_initalPage->isAncestorOf(opener) && opener->isVisible() && opener->isEnabled())
        opener->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::isInstalling() const
{
    return m_installing;
}

int MainWindow::exitCode() const
{
    return KdFailure::exitCode(m_extractZip->failureReason());
}

bool MainWindow::claimInstance(const QString &folder)
{
    if (!m_instanceMark) {
        KdSetupConfig *config = m_extractZip->setupConfig();
        const QString product = config ? config->appName() + QLatin1Char('/') + config->installDir() : QString();
        m_instanceMark = new KdInstanceMark(folder, product, this);
        connect(m_instanceMark, &KdInstanceMark::showRequested, this, &MainWindow::comeToFront);
    }
    if (m_instanceMark->claim()) {
        qDebug() << "this installer is the product's open installer";
        m_initalPage->setOtherInstallerRunning(false);
        return true;
    }
    qDebug() << "another installer of this product is open";
    m_initalPage->setOtherInstallerRunning(true);
    // Both would open centred, this one exactly over the other.
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    move(KdDialogPlacement::keepTitleOnScreen(pos() + QPoint(titleHeight, titleHeight), frameGeometry().size(),
                                              titleHeight, area));
    m_instanceMark->askHolderToShow();
    QTimer::singleShot(instanceRetryMs, this, &MainWindow::retryInstanceClaim);
    return false;
}

// Free to install once the other installer has ended.
void MainWindow::retryInstanceClaim()
{
    if (m_instanceMark->claim()) {
        qDebug() << "the other installer has ended";
        m_initalPage->setOtherInstallerRunning(false);
        return;
    }
    QTimer::singleShot(instanceRetryMs, this, &MainWindow::retryInstanceClaim);
}

// As far as the window system lets a program bring itself forward.
void MainWindow::comeToFront()
{
    qDebug() << "another installer asked this window to show";
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_installing) {
        qDebug() << "close refused: an installation is running";
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Logging out or shutting down would cut the installation off half-way.
void MainWindow::refuseSessionEndWhileInstalling(QSessionManager &manager)
{
    if (!m_installing)
        return;
    qDebug() << "session end refused: an installation is running";
    manager.cancel();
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
    // A page that names where it starts (the progress page: its bar).
    if (page->focusProxy()) {
        page->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Otherwise the first control Tab reaches.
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

// The title strip stays on the screen under the pointer, so its buttons
// and a place to drag it back are always reachable.
void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    QScreen *screen = QGuiApplication::screenAt(event->globalPos());
    if (!screen)
        screen = this->screen();
    const QPoint wanted = pos() + event->pos() - m_dragPos;
    const QRect area = screen ? screen->availableGeometry() : QRect();
    move(KdDialogPlacement::keepTitleOnScreen(wanted, frameGeometry().size(), titleHeight, area));
}
