#include "kdtitlebar.h"
#include "ui_kdtitlebar.h"

#include "kdartwork.h"
#include "kdkeyboard.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// The icon at its own size: the button's default of 16 x 16 would shrink
// the 18-pixel minimise bar, and at 2x draw it from a scaled image.
void setNaturalIcon(QPushButton *button, const QString &iconPath)
{
    const QPixmap pixmap = KdArtwork::pixmap(iconPath);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size() / pixmap.devicePixelRatio());
}

// The page background shows through the button outside hover and press.
void makeTitleButton(QPushButton *button, const QString &iconPath)
{
    button->setFixedSize(60, 40);
    setNaturalIcon(button, iconPath);
    button->setFlat(true);
    button->setAttribute(Qt::WA_TranslucentBackground);
}

// An icon says nothing to a screen reader, nor to everyone at first sight.
void nameIconButton(QPushButton *button, const QString &name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

QString closeIconPath(bool enabled)
{
    return enabled ? QStringLiteral(":/icon/close-button.png")
                   : QStringLiteral(":/icon/close-button-disabled.png");
}

} // namespace

KdTitleBar::KdTitleBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdTitleBar)
{
    ui->setupUi(this);

    makeTitleButton(ui->closeBtn, closeIconPath(true));
    makeTitleButton(ui->minBtn, QStringLiteral(":/icon/minimize-button.png"));
    nameIconButton(ui->minBtn, tr("Minimize"));
    nameIconButton(ui->closeBtn, tr("Close"));

    connect(ui->minBtn, &QPushButton::clicked, this, &KdTitleBar::sigMinClicked);
    connect(ui->closeBtn, &QPushButton::clicked, this, &KdTitleBar::sigClosedClicked);
}

KdTitleBar::~KdTitleBar()
{
    delete ui;
}

// Only a focused title-bar button; the page behind decides the rest.
void KdTitleBar::keyPressEvent(QKeyEvent *event)
{
    if (KdKeyboard::handleEnter(this, event, nullptr))
        return;
    QWidget::keyPressEvent(event);
}

void KdTitleBar::setCloseEnabled(bool enabled)
{
    ui->closeBtn->setEnabled(enabled);
    setNaturalIcon(ui->closeBtn, closeIconPath(enabled));
}
