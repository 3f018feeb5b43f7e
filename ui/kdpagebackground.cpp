#include "kdpagebackground.h"

#include "kdartwork.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QWidget>

namespace KdPageBackground {

void paint(QWidget *page)
{
    QPainter painter(page);
    // Scaled in device pixels: a dense screen's image keeps its detail.
    const QPixmap image = KdArtwork::pixmap(QStringLiteral(":/icon/bg.png"));
    const qreal ratio = image.devicePixelRatio();
    QPixmap background = image.scaled(page->size() * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    background.setDevicePixelRatio(ratio);
    painter.drawPixmap(QRect(0, 0, page->width(), page->height()), background);
    // The one-pixel frame, filled rather than stroked: a pen's line is
    // centred on its coordinates, which at 150 % and 200 % leaves the
    // outermost device pixels of one side or the other unpainted.
    const QColor frame(QStringLiteral("#808080"));
    const int w = page->width();
    const int h = page->height();
    painter.fillRect(QRect(0, 0, w, 1), frame);
    painter.fillRect(QRect(0, h - 1, w, 1), frame);
    painter.fillRect(QRect(0, 0, 1, h), frame);
    painter.fillRect(QRect(w - 1, 0, 1, h), frame);
}

void minimize(QWidget *window)
{
    if (window)
        window->showMinimized();
}

} // namespace KdPageBackground
