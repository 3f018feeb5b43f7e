#include "kdinitdefaultactionitem.h"
#include "ui_kdinitdefaultactionitem.h"

#include "kdartwork.h"

#include <QDebug>
#include <QIcon>
#include <QPixmap>

KdInitDefaultActionItem::KdInitDefaultActionItem(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdInitDefaultActionItem)
{
    ui->setupUi(this);

    ui->protoAgreeLabel->setText(tr("agreed"));
    ui->protoEnterBtn->setText(tr("<Software licensing and service agreement>"));
    ui->setUpNowBtn->setText(tr("one key setup"));

    ui->midSperatorLabel->setFixedHeight(30);
    ui->setUpNowBtn->setFixedSize(240, 56);

    // Ticked before the handler is connected: the start state logs nothing.
    ui->protoCheck->setChecked(true);
    connect(ui->protoCheck, &QCheckBox::stateChanged, this, &KdInitDefaultActionItem::onConsentChanged);

    ui->customEnterBtn->setLayoutDirection(Qt::RightToLeft);
    ui->customEnterBtn->setText(tr("custom setup >"));
    setCustomArrow(QStringLiteral(":/icon/right-arrow.png"));
    connect(ui->customEnterBtn, &QPushButton::pressed, this,
            [this] { setCustomArrow(QStringLiteral(":/icon/right-arrow-click.png")); });
    connect(ui->customEnterBtn, &QPushButton::released, this,
            [this] { setCustomArrow(QStringLiteral(":/icon/right-arrow.png")); });
}

KdInitDefaultActionItem::~KdInitDefaultActionItem()
{
    delete ui;
}

void KdInitDefaultActionItem::setSetupEnabled(bool enabled)
{
    ui->setUpNowBtn->setEnabled(enabled);
}

void KdInitDefaultActionItem::on_protoEnterBtn_clicked()
{
    qDebug() << Q_FUNC_INFO;
    emit sigEnterLicense();
}

void KdInitDefaultActionItem::on_customEnterBtn_clicked()
{
    emit sigEnterCustom();
}

void KdInitDefaultActionItem::on_setUpNowBtn_clicked()
{
    emit sigBeginSetup();
}

// Only the two definite states switch the button; a partial state leaves it.
void KdInitDefaultActionItem::onConsentChanged(int state)
{
    qDebug() << " state changed " << state;
    if (state == Qt::Checked)
        ui->setUpNowBtn->setEnabled(true);
    else if (state == Qt::Unchecked)
        ui->setUpNowBtn->setEnabled(false);
}

void KdInitDefaultActionItem::setCustomArrow(const QString &iconPath)
{
    ui->customEnterBtn->setIcon(QIcon(KdArtwork::pixmap(iconPath)));
}
