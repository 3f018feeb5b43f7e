#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QShowEvent;

namespace Ui {
class KdLicensePage;
}

// The licence agreement under a heading, in a white scrolling area, with one
// button that asks to go back. The text is read and laid out when the page is
// first shown: wrapping it takes longer than building the rest of the window,
// and most people never open it.
class KdLicensePage : public QWidget
{
    Q_OBJECT

public:
    explicit KdLicensePage(QWidget *parent = nullptr);
    ~KdLicensePage() override;

signals:
    void sigCloseLicense();

protected:
    void showEvent(QShowEvent *event) override;
    // Enter and Escape both leave the page, as "I known" does.
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTextArea();

    Ui::KdLicensePage *ui;
    QLabel *m_textLabel;
    QPushButton *m_closeButton = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    bool m_textLoaded;
};
