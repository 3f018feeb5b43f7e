#pragma once

#include <QSlider>

// The progress page's bar: drawn as a slider (its style sheet gives the
// rounded track and fill), read as what it is. Assistive technology sees a
// progress bar named by accessibleName() with the percentage as its value;
// mouse, wheel and keys go to the page behind it, so nobody can move it.
// Its range is 0 to 100.
class KdProgressSlider : public QSlider
{
    Q_OBJECT

public:
    explicit KdProgressSlider(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
