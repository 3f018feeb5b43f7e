#include "kdinitalpage.h"
#include "ui_kdinitalpage.h"

#include "kdartwork.h"
#include "kdinitcustomactionitem.h"
#include "kdinitdefaultactionitem.h"
#include "kdpagebackground.h"

#include <QDebug>
#include <QPixmap>

namespace {
enum PanelIndex { DefaultPanel = 0, CustomPanel = 1 };
}

KdInitalPage::KdInitalPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdInitalPage)
    , m_parent(parent)
    , m_customItem(new KdInitCustomActionItem(this))
    , m_defaultItem(new KdInitDefaultActionItem(this))
{
    ui->setupUi(this);
    setFixedSize(600, 450);

    // The designer placeholder stays a hidden child of the stack.
    ui->stackWdg->removeWidget(ui->actionWdgPage1);
    ui->stackWdg->setFixedHeight(160);
    ui->bgImgWdg->setFixedHeight(450 - ui->stackWdg->height() - ui->titleBar->height());
    ui->separatorItem->setFixedHeight(50);
    ui->bgImageLabel->setPixmap(KdArtwork::pixmap(QStringLiteral(":/icon/logo-normal.png")));

    ui->stackWdg->addWidget(m_defaultItem);
    ui->stackWdg->addWidget(m_customItem);
    ui->stackWdg->setCurrentIndex(DefaultPanel);

    connectPanels();
}

KdInitalPage::~KdInitalPage()
{
    qDebug() << Q_FUNC_INFO;
    delete ui;
}

void KdInitalPage::connectPanels()
{
    connect(ui->titleBar, &KdTitleBar::sigMinClicked, this, &KdInitalPage::slotMinClicked);
    connect(ui->titleBar, &KdTitleBar::sigClosedClicked, this, &KdInitalPage::sigClosedClicked);

    connect(m_defaultItem, &KdInitDefaultActionItem::sigBeginSetup, this, &KdInitalPage::sigBeginSetup);
    connect(m_defaultItem, &KdInitDefaultActionItem::sigEnterCustom, this,
            [this] { ui->stackWdg->setCurrentIndex(CustomPanel); });
    connect(m_defaultItem, &KdInitDefaultActionItem::sigEnterLicense, this, &KdInitalPage::sigEnterLicense);

    connect(m_customItem, &KdInitCustomActionItem::sigBack, this,
            [this] { ui->stackWdg->setCurrentIndex(DefaultPanel); });
    connect(m_customItem, &KdInitCustomActionItem::sigBeginSetup, this, &KdInitalPage::sigBeginSetup);
    connect(m_customItem, &KdInitCustomActionItem::sigInstallPathChanged, this,
            &KdInitalPage::sigInstallPathChanged);
    connect(m_defaultItem, &KdInitDefaultActionItem::sigConsentChanged, this, &KdInitalPage::updateCustomSetup);
}

void KdInitalPage::setSpace(qint64 needSpace, qint64 freeSpace)
{
    const auto need = static_cast<qulonglong>(needSpace);
    const auto free = static_cast<qulonglong>(freeSpace);
    m_customItem->setSpace(need, free);
    m_spaceEnough = needSpace < freeSpace;
    m_spaceShortage = m_spaceEnough ? QString()
                                    : tr("Not enough space: %1 needed, %2 free")
                                          .arg(m_customItem->formatSize(need), m_customItem->formatSize(free));
    m_customItem->setSpaceShort(!m_spaceEnough);
    updateCustomSetup();
    m_defaultItem->setSpaceShortage(m_spaceShortage);
    m_defaultItem->setSetupEnabled(m_spaceEnough);
}

// Both install buttons need the consent and the space, whichever panel
// shows them; the consent box lives on the quick-install panel.
void KdInitalPage::updateCustomSetup()
{
    const bool consent = m_defaultItem->isConsentGiven();
    QString whyNot;
    if (!consent)
        whyNot = KdInitDefaultActionItem::consentMissingText();
    else if (!m_spaceEnough)
        whyNot = m_spaceShortage;
    m_customItem->setSetupEnabled(consent && m_spaceEnough, whyNot);
}

QString KdInitalPage::installPath() const
{
    return m_customItem->installPath();
}

void KdInitalPage::slotMinClicked()
{
    KdPageBackground::minimize(m_parent);
}

void KdInitalPage::paintEvent(QPaintEvent *)
{
    KdPageBackground::paint(this);
}
