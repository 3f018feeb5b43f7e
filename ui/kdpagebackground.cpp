#include "kdpagebackground.h"

#include "kdartwork.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWidget>

namespace KdPageBackground {

void paint(QWidget *page)
{
    QPainter painter(page);
    painter.setPen(QPen(QColor(QStringLiteral("#808080")), 1));
    // Scaled in device pixels: a dense screen's image keeps its detail.
    const QPixmap image = KdArtwork::pixmap(QStringLiteral(":/icon/bg.png"));
    const qreal ratio = image.devicePixelRatio();
    QPixmap background = image.scaled(page->size() * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    background.setDevicePixelRatio(ratio);
    painter.drawPixmap(QRect(0, 0, page->width(), page->height()), background);
    painter.drawRect(0, 0, page->width() - 1, page->height() - 1);
}

void minimize(QWidget *window)
{
    if (window)
        window->showMinimized();
}

} // namespace KdPageBackground
