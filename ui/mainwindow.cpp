#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "kdextractzip.h"
#include "kdinitalpage.h"
#include "kdlicensepage.h"
#include "kdpagestacklayout.h"
#include "kdpath.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMouseEvent>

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
    connect(m_extractZip, &KdExtractZip::sigSetupFinished, this, [this](bool success, const QString &) {
        m_setUpFinishedPage->setSetupResult(success);
        showPage(SetUpFinishedPage);
    });
    connect(m_extractZip, &KdExtractZip::percentChanged, this,
            [this] { m_setUpPage->setProgress(m_extractZip->percent()); });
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
    if (index >= 0 && index < m_stackedLayout->count())
        m_stackedLayout->setCurrentIndex(index);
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
