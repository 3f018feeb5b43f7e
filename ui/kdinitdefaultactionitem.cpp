#include "kdinitdefaultactionitem.h"
#include "ui_kdinitdefaultactionitem.h"

#include "kdartwork.h"
#include "kdkeyboard.h"

#include <QDebug>
#include <QIcon>
#include <QKeyEvent>
#include <QResizeEvent>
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
    // The form names the bundled check marks; the maker's own take their place.
    QString checkStyle = ui->protoCheck->styleSheet();
    for (const QString &image : {QStringLiteral(":/icon/protocol.png"), QStringLiteral(":/icon/protocol-right.png")})
        checkStyle.replace(image + QLatin1Char(')'), KdArtwork::source(image) + QLatin1Char(')'));
    ui->protoCheck->setStyleSheet(checkStyle);
    ui->protoCheck->setAccessibleName(tr("I agree to the software licensing and service agreement"));
    connect(ui->protoCheck, &QCheckBox::stateChanged, this, &KdInitDefaultActionItem::onConsentChanged);

    ui->customEnterBtn->setLayoutDirection(Qt::RightToLeft);
    ui->customEnterBtn->setText(tr("custom setup >"));
    setCustomArrow(QStringLiteral(":/icon/right-arrow.png"));
    connect(ui->customEnterBtn, &QPushButton::pressed, this,
            [this] { setCustomArrow(QStringLiteral(":/icon/right-arrow-click.png")); });
    connect(ui->customEnterBtn, &QPushButton::released, this,
            [this] { setCustomArrow(QStringLiteral(":/icon/right-arrow.png")); });

    ui->midSperatorLabel->setAlignment(Qt::AlignCenter);
    KdKeyboard::setMainAction(ui->setUpNowBtn);
}

KdInitDefaultActionItem::~KdInitDefaultActionItem()
{
    delete ui;
}

void KdInitDefaultActionItem::setSetupEnabled(bool enabled)
{
    m_spaceEnough = enabled;
    updateSetupButton();
}

bool KdInitDefaultActionItem::isConsentGiven() const
{
    return ui->protoCheck->isChecked();
}

QString KdInitDefaultActionItem::consentMissingText()
{
    return tr("Please agree to the software licensing and service agreement first");
}

void KdInitDefaultActionItem::setSpaceShortage(const QString &shortage)
{
    m_spaceShortage = shortage;
    // The gap between the button and the consent row takes the one line;
    // it stays an empty gap while the space is enough.
    ui->midSperatorLabel->setStyleSheet(shortage.isEmpty()
                                            ? QString()
                                            : QStringLiteral("font: 12px \"Microsoft YaHei\";\ncolor: #df3c39;"));
    ui->midSperatorLabel->setText(shortage);
    updateSetupButton();
}

// The button needs both the consent and the space; when it is disabled its
// tooltip says which one is missing.
void KdInitDefaultActionItem::updateSetupButton()
{
    const bool consent = isConsentGiven();
    ui->setUpNowBtn->setEnabled(consent && m_spaceEnough);
    QString whyNot;
    if (!consent)
        whyNot = consentMissingText();
    else if (!m_spaceEnough)
        whyNot = m_spaceShortage;
    ui->setUpNowBtn->setToolTip(whyNot);
}

// The consent row's gaps are 10 pixels; where its texts are wider than the
// panel (the untranslated English link), the gaps narrow instead of the
// texts being cut.
void KdInitDefaultActionItem::resizeEvent(QResizeEvent *event)
{
    const int designSpacing = 10;
    const int minimumSpacing = 4;
    const QMargins margins = ui->verticalLayout->contentsMargins();
    const int room = event->size().width() - margins.left() - margins.right();
    int spacing = designSpacing;
    ui->horizontalLayout->setSpacing(spacing);
    while (spacing > minimumSpacing && ui->horizontalLayout->minimumSize().width() > room)
        ui->horizontalLayout->setSpacing(--spacing);
    QWidget::resizeEvent(event);
}

void KdInitDefaultActionItem::keyPressEvent(QKeyEvent *event)
{
    if (KdKeyboard::handleEnter(this, event, ui->setUpNowBtn))
        return;
    QWidget::keyPressEvent(event);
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
    if (state != Qt::Checked && state != Qt::Unchecked)
        return;
    updateSetupButton();
    emit sigConsentChanged(state == Qt::Checked);
}

void KdInitDefaultActionItem::setCustomArrow(const QString &iconPath)
{
    const QPixmap arrow = KdArtwork::pixmap(iconPath);
    ui->customEnterBtn->setIcon(QIcon(arrow));
    // Its own size: a 2x image would otherwise be taken for one twice as large.
    ui->customEnterBtn->setIconSize(arrow.size() / arrow.devicePixelRatio());
}
