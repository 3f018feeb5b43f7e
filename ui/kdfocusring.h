#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

// The one focus indicator of the installer: a rounded ring in the theme's
// orange around the control that has the keyboard focus, drawn by an
// overlay above the window's pages so that no style sheet has to change.
class KdFocusRing : public QWidget
{
    Q_OBJECT

public:
    // Follows the focus among the descendants of `window`.
    explicit KdFocusRing(QWidget *window);

    // The control the ring surrounds; null while it is hidden.
    QWidget *target() const;

    static QColor color();

    // Selected text in `widget` (a line edit) shown in the theme's orange
    // rather than the platform's highlight.
    static void useThemeSelection(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *focused);
    void placeOnTarget();

    QPointer<QWidget> m_target;
};

// The application style without the style's own focus rectangle (a box in
// the platform's highlight colour): the ring above replaces it. Everything
// else is the base style's.
class KdFocusStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
