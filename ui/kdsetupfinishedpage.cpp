#include "kdsetupfinishedpage.h"
#include "ui_kdsetupfinishedpage.h"

#include "kdartwork.h"
#include "kdpagebackground.h"

#include <QDebug>
#include <QLabel>
#include <QPixmap>

KdSetUpFinishedPage::KdSetUpFinishedPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdSetUpFinishedPage)
    , m_parent(parent)
    , m_success(true)
{
    ui->setupUi(this);
    setFixedSize(600, 450);
    ui->actionWdg->setFixedHeight(160);
    ui->bgImgWdg->setFixedHeight(450 - ui->actionWdg->height() - ui->titleBar->height());

    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &KdSetUpFinishedPage::slotMinClicked);
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &KdSetUpFinishedPage::sigClosedClicked);

    addSmallLogo();
    setSetupResult(true);
}

KdSetUpFinishedPage::~KdSetUpFinishedPage()
{
    qDebug() << Q_FUNC_INFO;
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
}

void KdSetUpFinishedPage::slotMinClicked()
{
    KdPageBackground::minimize(m_parent);
}

void KdSetUpFinishedPage::on_finisheBtn_clicked()
{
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
