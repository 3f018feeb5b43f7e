#pragma once

#include <QWidget>

namespace Ui {
class KdInitDefaultActionItem;
}

// The welcome page's first panel: one-click install, licence consent, and the
// ways to the licence text and to the custom-install panel.
class KdInitDefaultActionItem : public QWidget
{
    Q_OBJECT

public:
    explicit KdInitDefaultActionItem(QWidget *parent = nullptr);
    ~KdInitDefaultActionItem() override;

    // Whether the space suffices; the install button is enabled only while
    // it does and the consent box is ticked.
    void setSetupEnabled(bool enabled);
    // One line under the install button saying the space is short (need
    // and free); empty while it suffices.
    void setSpaceShortage(const QString &shortage);
    bool isConsentGiven() const;
    // What a disabled install button says while the consent box is unticked.
    static QString consentMissingText();

signals:
    void sigEnterLicense();
    void sigEnterCustom();
    void sigBeginSetup();
    void sigConsentChanged(bool given);

protected:
    // Enter installs, when installing is possible.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_protoEnterBtn_clicked();
    void on_customEnterBtn_clicked();
    void on_setUpNowBtn_clicked();

private:
    void onConsentChanged(int state);
    void setCustomArrow(const QString &iconPath);
    void updateSetupButton();

    Ui::KdInitDefaultActionItem *ui;
    bool m_spaceEnough = true;
    QString m_spaceShortage;
};
