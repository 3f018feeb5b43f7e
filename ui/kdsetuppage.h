#pragma once

#include <QString>
#include <QWidget>

class QProgressBar;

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

    // The product's name in large type (the configured DisplayName).
    void setProductName(const QString &name);
    void setProgress(int percent);
    void setProgressText(const QString &text);
    void setCloseEnabled(bool enabled);
    // Whether the clean-up state replaces the percentage's bar.
    bool isShowingCleanup() const;

signals:
    void sigMinClicked();
    void sigClosedClicked();

public slots:
    void slotMinClicked();
    // The clean-up after the last file: a busy bar and a line saying so.
    void slotShowCleanup();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QString sloganText();
    void fitSloganToColumn();
    void addCleanupState();

    Ui::KdSetUpPage *ui;
    QWidget *m_parent;
    QProgressBar *m_cleanupBar = nullptr;
};
