#include "kdsetuppage.h"
#include "ui_kdsetuppage.h"

#include "kdartwork.h"
#include "kdpagebackground.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPixmap>

KdSetUpPage::KdSetUpPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdSetUpPage)
    , m_parent(parent)
{
    ui->setupUi(this);
    ui->progressPercentLabel->setText(QStringLiteral("0%"));
    setFixedSize(600, 450);
    ui->setupactionWdg->setFixedHeight(160);
    ui->bgImgWdg->setFixedHeight(450 - ui->setupactionWdg->height() - ui->titleBar->height());
    // The bar only shows progress; the user must not drag it.
    ui->progressBar->setEnabled(false);

    ui->bigTextLabel->setText(tr("Velmo live"));
    ui->littleTextlabel->setText(tr("More fluent, dexterous, stable"));
    fitSloganToColumn();
    ui->iconLabel->setFixedSize(250, 180);
    ui->iconLabel->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/setup-progress.png")));

    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &KdSetUpPage::slotMinClicked);
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &KdSetUpPage::sigClosedClicked);
}

KdSetUpPage::~KdSetUpPage()
{
    qDebug() << Q_FUNC_INFO;
    delete ui;
}

// The slider keeps its 0..99 range: 99 and 100 both show a full bar.
void KdSetUpPage::setProgress(int percent)
{
    ui->progressBar->setValue(percent);
    ui->progressPercentLabel->setText(QStringLiteral("%1%").arg(percent));
}

// The text column beside the 250-pixel picture is 250 pixels wide; a slogan
// longer than that (the untranslated English) gets a smaller type instead
// of being cut. There is no height for a second line.
void KdSetUpPage::fitSloganToColumn()
{
    const int column = 250;
    const QString text = ui->littleTextlabel->text();
    ui->littleTextlabel->ensurePolished();
    QFont font = ui->littleTextlabel->font();
    int pixels = font.pixelSize();
    while (pixels > 12) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= column)
            break;
        --pixels;
    }
    if (pixels != ui->littleTextlabel->font().pixelSize()) {
        ui->littleTextlabel->setStyleSheet(
            QStringLiteral("color:\"#ffffff\";\nfont: %1px \"Microsoft YaHei\";").arg(pixels));
    }
}

void KdSetUpPage::setProgressText(const QString &text)
{
    ui->setupingLable->setText(text);
}

void KdSetUpPage::setCloseEnabled(bool enabled)
{
    ui->titleBar->setCloseEnabled(enabled);
}

void KdSetUpPage::slotMinClicked()
{
    KdPageBackground::minimize(m_parent);
}

void KdSetUpPage::paintEvent(QPaintEvent *)
{
    KdPageBackground::paint(this);
}
