#pragma once

#include <QChar>
#include <QString>
#include <QWidget>

class QFileDialog;
class QLabel;

namespace Ui {
class KdInitCustomActionItem;
}

// The welcome page's second panel: the install directory (typed or chosen in
// a folder dialog), the space needed and free, and back / setup buttons.
class KdInitCustomActionItem : public QWidget
{
    Q_OBJECT

public:
    explicit KdInitCustomActionItem(QWidget *parent = nullptr);
    ~KdInitCustomActionItem() override;

    QString installPath() const;
    void setSpace(qulonglong needSpace, qulonglong freeSpace);
    // A disabled setup button says why beside it and in its tooltip.
    void setSetupEnabled(bool enabled, const QString &whyNot = QString());
    // What the row beside the buttons says; empty while setup is enabled.
    QString setupReason() const;
    // What an empty folder field asks for.
    static QString noFolderText();
    // Marks the space figures as too little for the installation.
    void setSpaceShort(bool spaceShort);
    // Whole units of 1024 without a blank: "1023B", "1KB", "216MB", "4GB".
    QString formatSize(qulonglong size) const;

    // The path proposed at start for the system's program folder: separators
    // turned into `separator` and one final separator. Empty when the system
    // names no folder, so that nothing is ever proposed at the root.
    static QString defaultInstallPath(const QString &programFilesFolder, QChar separator);

signals:
    void sigBack();
    void sigInstallPathChanged(const QString &path);
    void sigBeginSetup();

public slots:
    void slotSetInstallPath(const QString &path);

private slots:
    void on_backBtn_clicked();
    void on_setupBtn_clicked();
    void on_openFildDlgBtn_clicked();

protected:
    // Enter sets up, Escape goes back.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addSpaceShortLabel();
    void addSetupReasonLabel();
    static void fitDialogColumns(QFileDialog *dialog);

    Ui::KdInitCustomActionItem *ui;
    QLabel *m_spaceShortLabel = nullptr;
    QLabel *m_setupReasonLabel = nullptr;
    QString m_installPath;
};
