#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class KdSetUpPage;
}

// Shown while an installation runs: product name, slogan and illustration,
// then a progress bar with a status text and the percentage.
class KdSetUpPage : public QWidget
{
    Q_OBJECT

public:
    explicit KdSetUpPage(QWidget *parent = nullptr);
    ~KdSetUpPage() override;

    void setProgress(int percent);
    void setProgressText(const QString &text);
    void setCloseEnabled(bool enabled);

signals:
    void sigMinClicked();
    void sigClosedClicked();

public slots:
    void slotMinClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitSloganToColumn();

    Ui::KdSetUpPage *ui;
    QWidget *m_parent;
};
