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

    void setSetupEnabled(bool enabled);

signals:
    void sigEnterLicense();
    void sigEnterCustom();
    void sigBeginSetup();

private slots:
    void on_protoEnterBtn_clicked();
    void on_customEnterBtn_clicked();
    void on_setUpNowBtn_clicked();

private:
    void onConsentChanged(int state);
    void setCustomArrow(const QString &iconPath);

    Ui::KdInitDefaultActionItem *ui;
};
