#pragma once

#include "kdfailure.h"

#include <QWidget>

class KdElidedPathEdit;
class QLabel;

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
    // What the failure state says besides its verdict: one short sentence
    // for the class of the failure (none for Reason::None) and where the
    // log file is, selectable so it can be copied (nothing when empty).
    void setFailureReason(KdFailure::Reason reason);
    void setLogFilePath(const QString &path);
    // The success state says, under its verdict, that no desktop shortcut
    // was made and why (`whyNoShortcut`, already in the user's language);
    // nothing when empty.
    void setShortcutNote(const QString &whyNoShortcut);
    // The success state also says where files the user had added to an
    // earlier version were kept (the run removed only what it installed);
    // nothing when empty. Installed files of the earlier version that a
    // program kept in use are named too: removed at the next restart
    // (atRestart), or left (notRemoved).
    void setKeptPlaces(const QStringList &places, const QStringList &atRestart = QStringList(),
                       const QStringList &notRemoved = QStringList());
    // Up to three paths, then how many more.
    static QString shortList(const QStringList &paths);
    // The reason for a system without a desktop folder, translated.
    static QString noDesktopFolderText();
    // The folder the log row's button opens.
    QString logFolder() const;

    // Pixels between the log row and the button under it.
    static constexpr int logRowGap = 12;

    // The sentence shown for a failure class, translated.
    static QString reasonText(KdFailure::Reason reason);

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
    // Enter presses the result button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addSmallLogo();
    void addFailureDetails();
    void updateFailureDetails();
    void fitButtonToText();
    void addShortcutNote();
    void addKeptNote();
    void openLogFolder();

    Ui::KdSetUpFinishedPage *ui;
    QWidget *m_parent;
    bool m_success;
    KdFailure::Reason m_failureReason = KdFailure::Reason::None;
    QLabel *m_reasonLabel = nullptr;
    QWidget *m_logRow = nullptr;
    KdElidedPathEdit *m_logPathEdit = nullptr;
    QLabel *m_shortcutLabel = nullptr;
    QString m_shortcutNote;
    QLabel *m_keptLabel = nullptr;
};
