#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace Ui {
class KdLicensePage;
}

// The licence agreement under a heading, in a white scrolling area, with one
// button that asks to go back.
class KdLicensePage : public QWidget
{
    Q_OBJECT

public:
    explicit KdLicensePage(QWidget *parent = nullptr);
    ~KdLicensePage() override;

    // The text as shown: UTF-8 up to the first NUL byte.
    static QString licenseTextFromBytes(const QByteArray &bytes);
    // The decoded file, or an empty text when it cannot be opened.
    static QString readLicenseText(const QString &path);

signals:
    void sigCloseLicense();

private:
    void buildTextArea();

    Ui::KdLicensePage *ui;
};
