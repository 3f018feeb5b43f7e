#include "kdinitcustomactionitem.h"
#include "ui_kdinitcustomactionitem.h"

#include "kdpath.h"
#include "kdsystem.h"

#include <QDebug>
#include <QFileDialog>

KdInitCustomActionItem::KdInitCustomActionItem(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdInitCustomActionItem)
{
    ui->setupUi(this);

    ui->backBtn->setText(tr("back"));
    ui->setupBtn->setText(tr("setup"));
    ui->openFildDlgBtn->setIcons(QStringLiteral(":/icon/file.png"), QStringLiteral(":/icon/file-selected.png"));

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

void KdInitCustomActionItem::setSpace(qulonglong needSpace, qulonglong freeSpace)
{
    ui->needSpaceLabel->setText(tr("need space:%1").arg(formatSize(needSpace)));
    ui->avaibleSpaceLabel->setText(tr("availble space:%1").arg(formatSize(freeSpace)));
}

void KdInitCustomActionItem::setSetupEnabled(bool enabled)
{
    ui->setupBtn->setEnabled(enabled);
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

void KdInitCustomActionItem::on_openFildDlgBtn_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QString(), m_installPath, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty()) {
        qDebug() << "give up select file";
        return;
    }
    // The field's textChanged takes the path on from here.
    ui->dirInput->setText(KdPath::toSeparators(chosen, KdPath::nativeSeparator()));
}
