#pragma once

#include <QLineEdit>

// A read-only field for a long path: while it does not have the focus it
// shows the path's beginning and its file name with "…" between them, so
// that both the folder and the name stay readable however narrow the field
// is; with the focus it is an ordinary line edit whose whole text can be
// selected and copied. text() is always the whole path.
class KdElidedPathEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit KdElidedPathEdit(QWidget *parent = nullptr);

    // What the field shows without the focus.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRect textRect() const;
};
