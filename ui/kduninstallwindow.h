#pragma once

#include "kdfailure.h"
#include "kduninstaller.h"

#include <QWidget>

#include <memory>

class KdSetupConfig;
class QThread;

namespace Ui {
class KdUninstallWindow;
}

// The uninstaller's window, in the installer's look: frameless, 600 x 450,
// the product's artwork and the installer's language. It asks first (with
// the choice to remove the files the user added, off at first), then runs
// the removal off the GUI thread with a busy bar, and shows the outcome:
// what stayed, and after a failure why and where the log is. From the
// confirmation to the result it refuses to close.
class KdUninstallWindow : public QWidget
{
    Q_OBJECT

public:
    // `request` is the installation to remove, `productName` the configured
    // DisplayName.
    KdUninstallWindow(const KdUninstaller::Request &request, const QString &productName,
                      QWidget *parent = nullptr);
    ~KdUninstallWindow() override;

    // The log file of this run, named after a failure.
    void setLogFilePath(const QString &path);

    // The window's title: "<name>卸载程序" in the installer's language.
    static QString titleFor(const QString &productName);
    // The sentence the result page shows for a failure of that class.
    static QString failureText(KdFailure::Reason reason);

    bool isUninstalling() const;
    // The exit code of this run: 0 when nothing was asked or all went,
    // else KdFailure's code of the failure shown.
    int exitCode() const;

signals:
    // The removal ended (the result page is shown).
    void finished(bool success);

private slots:
    // Connected by name from the form.
    void on_uninstallBtn_clicked();
    void on_cancelBtn_clicked();
    void on_closeBtn_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void showResult();
    void showPage(QWidget *page);
    QWidget *currentPage() const;

    Ui::KdUninstallWindow *ui;
    KdUninstaller::Request m_request;
    std::unique_ptr<KdUninstaller> m_uninstaller;
    QThread *m_worker = nullptr;
    bool m_uninstalling = false;
    int m_exitCode = 0;
    QPoint m_dragOffset;
};
