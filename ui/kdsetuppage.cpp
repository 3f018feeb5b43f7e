#include "kdsetuppage.h"
#include "ui_kdsetuppage.h"

#include "kdartwork.h"
#include "kdpagebackground.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QPixmap>
#include <QProgressBar>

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
    // Where the page starts: a screen reader reads the progress first, not
    // the title bar's buttons; the bar takes no input and shows no ring.
    ui->progressBar->setAccessibleName(tr("Installation progress"));
    setFocusProxy(ui->progressBar);
    addCleanupState();

    ui->bigTextLabel->setText(tr("Velmo live"));
    ui->littleTextlabel->setText(sloganText());
    fitSloganToColumn();
    ui->iconLabel->setFixedSize(250, 180);
    ui->iconLabel->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/setup-progress.png")));

    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &KdSetUpPage::slotMinClicked);
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &KdSetUpPage::sigClosedClicked);
}

// The brand's slogan, in the installer's language: the demo's ("More
// fluent, dexterous, stable"); the neutral brand of made installers has none.
QString KdSetUpPage::sloganText()
{
    QFile file(QStringLiteral(":/text/slogan.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray source = file.readAll().trimmed();
    return source.isEmpty() ? QString() : QCoreApplication::translate("KdSetUpPage", source.constData());
}

void KdSetUpPage::setProductName(const QString &name)
{
    ui->bigTextLabel->setText(name);
}

KdSetUpPage::~KdSetUpPage()
{
    qDebug() << Q_FUNC_INFO;
    delete ui;
}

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

// After 100 % the installation still tidies up (old versions, the staging
// folder); a moving bar and a line of text say that it has not hung.
void KdSetUpPage::slotShowCleanup()
{
    ui->progressBar->hide();
    m_cleanupBar->show();
    ui->setupingLable->setText(tr("Finishing the installation..."));
    setFocusProxy(m_cleanupBar);
}

bool KdSetUpPage::isShowingCleanup() const
{
    return m_cleanupBar->isVisibleTo(this);
}

// In the progress bar's place and look: the same track, an orange fill
// that keeps moving because its range is empty.
void KdSetUpPage::addCleanupState()
{
    m_cleanupBar = new QProgressBar(ui->setupactionWdg);
    m_cleanupBar->setObjectName(QStringLiteral("cleanupBar"));
    m_cleanupBar->setRange(0, 0);
    m_cleanupBar->setTextVisible(false);
    m_cleanupBar->setFixedHeight(12);
    m_cleanupBar->setFocusPolicy(Qt::NoFocus);
    m_cleanupBar->setAccessibleName(tr("Finishing the installation..."));
    m_cleanupBar->setStyleSheet(QStringLiteral("QProgressBar{border:none;\nborder-radius: 6px;\nbackground: #e6e6e6;}\n"
                                               "QProgressBar::chunk{background-color: #ff895f;\nborder-radius: 6px;}"));
    const int barIndex = ui->verticalLayout->indexOf(ui->progressBar);
    ui->verticalLayout->insertWidget(barIndex + 1, m_cleanupBar);
    m_cleanupBar->hide();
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
