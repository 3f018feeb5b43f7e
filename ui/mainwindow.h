#pragma once

#include <QMainWindow>
#include <QPoint>

class QStackedLayout;

namespace Ui {
class MainWindow;
}

// The installer's only top-level window: frameless, 600 x 450, a stack of
// pages of which one is visible, dragged with the left mouse button.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void slotShowPage(int index);
    void slotCloseApp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void showPage(int index);

    Ui::MainWindow *ui;
    QStackedLayout *m_stackedLayout;
    bool m_pressed;
    QPoint m_dragPos;
};
