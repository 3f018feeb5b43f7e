#pragma once

#include <QWidget>

namespace Ui {
class KdSetUpFinishedPage;
}

// The installation's verdict: success (start the application) or failure
// (quit), each with its icon, text and one button.
class KdSetUpFinishedPage : public QWidget
{
    Q_OBJECT

public:
    explicit KdSetUpFinishedPage(QWidget *parent = nullptr);
    ~KdSetUpFinishedPage() override;

    void setSetupResult(bool success);

signals:
    void sigMinClicked();
    void sigClosedClicked();
    void sigInvokeApp();

public slots:
    void slotMinClicked();

private slots:
    void on_finisheBtn_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addSmallLogo();

    Ui::KdSetUpFinishedPage *ui;
    QWidget *m_parent;
    bool m_success;
};
