#pragma once

#include <QMainWindow>
#include <QPoint>

class QIcon;
class QStackedLayout;
class KdExtractZip;
class KdInitalPage;
class KdLicensePage;
class KdSetUpFinishedPage;
class KdSetUpPage;

namespace Ui {
class MainWindow;
}

// The installer's only top-level window: frameless, 600 x 450, a stack of
// pages of which one is visible, dragged with the left mouse button. It owns
// the four wizard pages and the installation controller and wires them
// together; every decision about paths, space and extraction is the
// controller's.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Starts an installation at once into a directory given on the command
    // line: the installed earlier version that is being replaced.
    void setUserDefinePath(const QString &path);

    // The log file of this run, which the result page names after a failure
    // (the entry point opens the log and tells the window where it is).
    void setLogFilePath(const QString &path);

    // The product's icon: the window's and the task bar's.
    static QIcon productIcon();

    // How long a finished installation shows its full progress bar before
    // the result page replaces it.
    static constexpr int completedProgressMs = 400;

public slots:
    void slotShowPage(int index);
    void slotCloseApp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void showPage(int index);
    void connectPages();
    void showSpace();
    void showResult(bool success);
    void focusMainAction(QWidget *page);

    Ui::MainWindow *ui;
    QStackedLayout *m_stackedLayout;
    bool m_pressed;
    QPoint m_dragPos;
    KdInitalPage *m_initalPage;
    KdLicensePage *m_licensePage;
    KdSetUpPage *m_setUpPage;
    KdSetUpFinishedPage *m_setUpFinishedPage;
    KdExtractZip *m_extractZip;
    QString m_logFilePath;
    qulonglong m_needSpace;
};
