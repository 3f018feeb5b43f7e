#include "kdinitcustomactionitem.h"
#include "ui_kdinitcustomactionitem.h"

#include "kddialogplacement.h"
#include "kdfocusring.h"
#include "kdkeyboard.h"
#include "kdpath.h"
#include "kdsystem.h"

#include <QDebug>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QKeyEvent>
#include <QLabel>

KdInitCustomActionItem::KdInitCustomActionItem(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdInitCustomActionItem)
{
    ui->setupUi(this);

    ui->backBtn->setText(tr("back"));
    ui->setupBtn->setText(tr("setup"));
    ui->openFildDlgBtn->setIcons(QStringLiteral(":/icon/file.png"), QStringLiteral(":/icon/file-selected.png"));
    ui->openFildDlgBtn->setAccessibleName(tr("Choose folder"));
    ui->openFildDlgBtn->setToolTip(tr("Choose folder"));
    ui->dirInput->setAccessibleName(tr("Installation folder"));
    KdFocusRing::useThemeSelection(ui->dirInput);
    ui->dirInput->setPlaceholderText(noFolderText());
    addSpaceShortLabel();
    addSetupReasonLabel();
    KdKeyboard::setMainAction(ui->setupBtn);

    connect(ui->dirInput, &QLineEdit::textChanged, this, &KdInitCustomActionItem::slotSetInstallPath);

    const QString path = defaultInstallPath(KdSystem::programFilesFolder(), KdPath::nativeSeparator());
    qDebug() << Q_FUNC_INFO << path;
    slotSetInstallPath(path);
}

KdInitCustomActionItem::~KdInitCustomActionItem()
{
    delete ui;
}

QString KdInitCustomActionItem::installPath() const
{
    return m_installPath;
}

// Without a folder there is no drive to measure: the free figure goes and
// the field asks for a folder instead.
void KdInitCustomActionItem::setSpace(qulonglong needSpace, qulonglong freeSpace)
{
    ui->needSpaceLabel->setText(tr("need space:%1").arg(formatSize(needSpace)));
    ui->avaibleSpaceLabel->setText(tr("availble space:%1").arg(formatSize(freeSpace)));
    ui->avaibleSpaceLabel->setVisible(!m_installPath.trimmed().isEmpty());
}

QString KdInitCustomActionItem::noFolderText()
{
    return tr("Please choose an installation folder");
}

void KdInitCustomActionItem::setSetupEnabled(bool enabled, const QString &whyNot)
{
    ui->setupBtn->setEnabled(enabled);
    const QString reason = enabled ? QString() : whyNot;
    ui->setupBtn->setToolTip(reason);
    m_setupReasonLabel->setText(reason);
}

QString KdInitCustomActionItem::setupReason() const
{
    return m_setupReasonLabel->text();
}

// Left of the two buttons, in the row's free space: the reason is read
// where the button is, not only by hovering over it.
void KdInitCustomActionItem::addSetupReasonLabel()
{
    m_setupReasonLabel = new QLabel(this);
    m_setupReasonLabel->setObjectName(QStringLiteral("setupReasonLabel"));
    m_setupReasonLabel->setStyleSheet(QStringLiteral("font: 12px \"Microsoft YaHei\";\ncolor: #df3c39;"));
    m_setupReasonLabel->setWordWrap(true);
    m_setupReasonLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_setupReasonLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->horizontalLayout->insertWidget(0, m_setupReasonLabel, 1);
}

void KdInitCustomActionItem::setSpaceShort(bool spaceShort)
{
    m_spaceShortLabel->setVisible(spaceShort);
}

// In the row of the two figures, so the shortage reads as one line with them.
void KdInitCustomActionItem::addSpaceShortLabel()
{
    m_spaceShortLabel = new QLabel(tr("not enough space"), this);
    m_spaceShortLabel->setObjectName(QStringLiteral("spaceShortLabel"));
    m_spaceShortLabel->setStyleSheet(QStringLiteral("font: 12px \"Microsoft YaHei\";\ncolor: #df3c39;"));
    m_spaceShortLabel->hide();
    const int afterFigures = ui->horizontalLayout_3->indexOf(ui->avaibleSpaceLabel) + 1;
    ui->horizontalLayout_3->insertWidget(afterFigures, m_spaceShortLabel);
}

void KdInitCustomActionItem::keyPressEvent(QKeyEvent *event)
{
    if (KdKeyboard::handleEnter(this, event, ui->setupBtn))
        return;
    if (KdKeyboard::isEscape(event) && KdKeyboard::activate(ui->backBtn))
        return;
    QWidget::keyPressEvent(event);
}

QString KdInitCustomActionItem::formatSize(qulonglong size) const
{
    const qulonglong kilo = 1024;
    const qulonglong mega = kilo * 1024;
    const qulonglong giga = mega * 1024;

    qulonglong number = size / giga;
    QString unit = QStringLiteral("GB");
    if (size < kilo) {
        number = size;
        unit = QStringLiteral("B");
    } else if (size < mega) {
        number = size / kilo;
        unit = QStringLiteral("KB");
    } else if (size < giga) {
        number = size / mega;
        unit = QStringLiteral("MB");
    }
    return QStringLiteral("%1%2").arg(QString::number(number), unit);
}

QString KdInitCustomActionItem::defaultInstallPath(const QString &programFilesFolder, QChar separator)
{
    if (programFilesFolder.isEmpty())
        return QString();
    return KdPath::withTrailingSeparator(KdPath::toSeparators(programFilesFolder, separator), separator);
}

void KdInitCustomActionItem::slotSetInstallPath(const QString &path)
{
    if (path == m_installPath)
        return;
    m_installPath = path;
    // Writing back the text the user just typed would move the cursor to the
    // end and scatter the next keystrokes, so only a different text is set.
    if (ui->dirInput->text() != path)
        ui->dirInput->setText(path);
    emit sigInstallPathChanged(path);
}

void KdInitCustomActionItem::on_backBtn_clicked()
{
    emit sigBack();
}

void KdInitCustomActionItem::on_setupBtn_clicked()
{
    emit sigBeginSetup();
}

// Qt's own folder dialog (where the system offers none) gives its last
// column what is left and cuts the dates. It lists folders only, so the size
// and type columns say nothing and go; the date is as wide as its contents,
// and the name takes the rest.
void KdInitCustomActionItem::fitDialogColumns(QFileDialog *dialog)
{
    enum Column { Name = 0, Size = 1, Type = 2 };
    const auto views = dialog->findChildren<QTreeView *>();
    for (QTreeView *view : views) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(Name, QHeaderView::Stretch);
        for (int column = Name + 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        if (header->count() > Type) {
            header->hideSection(Size);
            header->hideSection(Type);
        }
    }
}

void KdInitCustomActionItem::on_openFildDlgBtn_clicked()
{
    QFileDialog dialog(this, QString(), m_installPath);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    fitDialogColumns(&dialog);
    KdDialogPlacement::centreOnWindow(&dialog, window());
    const QString chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (chosen.isEmpty()) {
        qDebug() << "give up select file";
        return;
    }
    // The field's textChanged takes the path on from here.
    ui->dirInput->setText(KdPath::toSeparators(chosen, KdPath::nativeSeparator()));
}
