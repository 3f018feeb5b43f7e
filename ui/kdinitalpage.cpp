/*
 * Builds a fixed-size page that switches between a quick-install panel and a custom one, and
 * passes their signals on to its owner. New space figures, the other-installer flag and a changed
 * install path all lead to updateSetupButtons(), which derives one blocking reason, stores it and
 * hands it to the panels. A consent change reruns only updateCustomSetup(), which combines the
 * stored reason with the consent. The path is not copied here; it is read from the custom panel
 * whenever needed.
 */
#include "kdinitalpage.h"
#include "ui_kdinitalpage.h"

#include "kdartwork.h"
#include "kdinitcustomactionitem.h"
#include "kdinitdefaultactionitem.h"
#include "kdpagebackground.h"

#include <QDebug>
#include <QPixmap>

namespace {
// Stack indices; they hold only while the placeholder is removed first and the panels are added in
// this order.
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
    // Reads back the stack's height, so that must be fixed first: 450 - 160 leaves 290, less the
    // title bar.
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
    // Direct connections run in the order they were made, so the owner hears of the new path
    // before updateSetupButtons() recomputes from the figures stored by then.
    connect(m_customItem, &KdInitCustomActionItem::sigInstallPathChanged, this,
            &KdInitalPage::sigInstallPathChanged);
    // The consent is no part of the blocking reason, so the stored one can be reused.
    connect(m_defaultItem, &KdInitDefaultActionItem::sigConsentChanged, this, &KdInitalPage::updateCustomSetup);
    // An emptied or filled field changes what blocks the buttons at once;
    // the window answers with new figures through setSpace().
    connect(m_customItem, &KdInitCustomActionItem::sigInstallPathChanged, this, &KdInitalPage::updateSetupButtons);
}

void KdInitalPage::setSpace(qint64 needSpace, qint64 freeSpace)
{
    m_needSpace = needSpace;
    m_freeSpace = freeSpace;
    updateSetupButtons();
}

void KdInitalPage::setOtherInstallerRunning(bool running)
{
    m_otherInstallerRunning = running;
    updateSetupButtons();
}

QString KdInitalPage::otherInstallerText()
{
    return tr("Another installation of this product is running.");
}

// What keeps both install buttons disabled, whichever panel shows: another
// installer of the product, no folder, too little space; empty when nothing.
QString KdInitalPage::blockingReason() const
{
    // The first match wins, so the space figures are reported only once a folder is given.
    if (m_otherInstallerRunning)
        return otherInstallerText();
    if (m_customItem->installPath().trimmed().isEmpty())
        return KdInitCustomActionItem::noFolderText();
    // Equal figures block too: 100 needed with 100 free is too little, 101 free is enough.
    if (m_needSpace >= m_freeSpace) {
        const auto need = static_cast<qulonglong>(m_needSpace);
        const auto free = static_cast<qulonglong>(m_freeSpace);
        return tr("Not enough space: %1 needed, %2 free")
            .arg(m_customItem->formatSize(need), m_customItem->formatSize(free));
    }
    return QString();
}

void KdInitalPage::updateSetupButtons()
{
    const bool noFolder = m_customItem->installPath().trimmed().isEmpty();
    m_customItem->setSpace(static_cast<qulonglong>(m_needSpace), static_cast<qulonglong>(m_freeSpace));
    // Without a folder the space does not count as short; blockingReason() names the folder
    // instead.
    m_customItem->setSpaceShort(!noFolder && m_needSpace >= m_freeSpace);
    // Must be stored before updateCustomSetup(), which reads it.
    m_blockingReason = blockingReason();
    updateCustomSetup();
    m_defaultItem->setSpaceShortage(m_blockingReason);
    m_defaultItem->setSetupEnabled(m_blockingReason.isEmpty());
}

// Both install buttons need the consent and nothing blocking, whichever
// panel shows them; the consent box lives on the quick-install panel, so
// the custom panel names it ahead of the space.
void KdInitalPage::updateCustomSetup()
{
    QString whyNot = m_blockingReason;
    // Also true when nothing blocks at all. With 100 needed, 50 free and no consent, the custom
    // panel asks for the consent; once that is given, it shows the space message. Another running
    // installer or an empty folder keeps its own message either way.
    const bool spaceOnly = !m_otherInstallerRunning && !m_customItem->installPath().trimmed().isEmpty();
    if (spaceOnly && !m_defaultItem->isConsentGiven())
        whyNot = KdInitDefaultActionItem::consentMissingText();
    m_customItem->setSetupEnabled(whyNot.isEmpty(), whyNot);
}

void KdInitalPage::setInstallPath(const QString &path)
{
    m_customItem->slotSetInstallPath(path);
}

QString KdInitalPage::installPath() const
{
    return m_customItem->installPath();
}

void KdInitalPage::slotMinClicked()
{
    // Minimizes the parent given to the constructor, not this page.
    KdPageBackground::minimize(m_parent);
}

void KdInitalPage::paintEvent(QPaintEvent *)
{
    KdPageBackground::paint(this);
}
