#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class KdInitalPage;
}
class KdInitCustomActionItem;
class KdInitDefaultActionItem;

// The wizard's first page: title bar and logo over the background image, and
// below them either the quick-install or the custom-install panel.
class KdInitalPage : public QWidget
{
    Q_OBJECT

public:
    explicit KdInitalPage(QWidget *parent = nullptr);
    ~KdInitalPage() override;

    // Both install buttons are enabled only when the free space is strictly
    // greater than the need and the licence consent is given; the custom
    // panel shows both figures, both panels say when the space is short.
    void setSpace(qint64 needSpace, qint64 freeSpace);
    // Another installer of this product is open: both install buttons are
    // disabled and both panels say why, until it is called with false.
    void setOtherInstallerRunning(bool running);
    static QString otherInstallerText();
    QString installPath() const;
    // Proposes another folder than the default one (an earlier installation's).
    void setInstallPath(const QString &path);

signals:
    void sigMinClicked();
    void sigClosedClicked();
    void sigEnterLicense();
    void sigBeginSetup();
    void sigInstallPathChanged(const QString &path);

public slots:
    void slotMinClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void connectPanels();
    void updateCustomSetup();
    void updateSetupButtons();
    QString blockingReason() const;

    Ui::KdInitalPage *ui;
    QWidget *m_parent;
    KdInitCustomActionItem *m_customItem;
    KdInitDefaultActionItem *m_defaultItem;
    qint64 m_needSpace = 0;
    qint64 m_freeSpace = 1;
    bool m_otherInstallerRunning = false;
    QString m_blockingReason;
};
