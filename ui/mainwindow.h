#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

class QIcon;
class QStackedLayout;
class KdExtractZip;
class KdInitalPage;
class KdInstanceMark;
class QSessionManager;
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

    // The window's title: the configured DisplayName in the installer's
    // words ("<name>安装包"), or the installer's own name without one.
    static QString titleFor(const QString &productName);

    // The product's icon: the window's and the task bar's.
    static QIcon productIcon();

    // How long a finished installation shows its full progress bar before
    // the result page replaces it.
    static constexpr int completedProgressMs = 400;
    // The strip at the top that must stay on the screen while dragging.
    static constexpr int titleHeight = 40;

    // Marks this window as the product's open installer in `folder`. When
    // another installer of the product holds the mark, the welcome page says
    // so and keeps its install buttons disabled, the other window is asked
    // to come forward, and the mark is tried again every second; false then.
    bool claimInstance(const QString &folder);
    // From the start of an installation to its result: the window refuses
    // to close and the session to end.
    bool isInstalling() const;
    // The exit code of this run: the class of the installation's failure,
    // 0 after a success or when nothing was installed.
    int exitCode() const;

public slots:
    void slotShowPage(int index);
    void slotCloseApp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showPage(int index);
    void connectPages();
    void showSpace();
    void showResult(bool success);
    void focusMainAction(QWidget *page);
    void closeLicence();
    void comeToFront();
    void retryInstanceClaim();
    void refuseSessionEndWhileInstalling(QSessionManager &manager);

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
    bool m_installing = false;
    QPointer<QWidget> m_licenseOpener;
    KdInstanceMark *m_instanceMark = nullptr;
};
