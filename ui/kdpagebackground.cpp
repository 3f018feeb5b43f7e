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
    const QPixmap background = KdArtwork::pixmap(QStringLiteral(":/icon/bg.png"))
                                   .scaled(page->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter.drawPixmap(0, 0, page->width(), page->height(), background);
    painter.drawRect(0, 0, page->width() - 1, page->height() - 1);
}

void minimize(QWidget *window)
{
    if (window)
        window->showMinimized();
}

} // namespace KdPageBackground
