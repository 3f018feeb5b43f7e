#pragma once

#include <QWidget>

namespace Ui {
class KdTitleBar;
}

// The strip across the top of a frameless page: minimise and close buttons at
// its right end. It only raises signals; the hosting page decides what they mean.
class KdTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit KdTitleBar(QWidget *parent = nullptr);
    ~KdTitleBar() override;

    // Disabling also swaps in the greyed close icon, so the user sees why
    // nothing happens on a click.
    void setCloseEnabled(bool enabled);

signals:
    void sigMinClicked();
    void sigClosedClicked();

protected:
    // Enter presses the focused button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::KdTitleBar *ui;
};
