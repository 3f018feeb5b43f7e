/*
 * Places windows by frame size, window decoration included, within the part of a screen that is
 * free for windows. A show-event filter centres dialogs on another window, and a direct move
 * centres a window on its screen; both share one centring calculation. With no valid area,
 * positions pass through unclamped, and centring on the screen does nothing.
 */
#include "kddialogplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QScreen>
#include <QWidget>

namespace {

QRect availableArea(const QWidget *widget)
{
    QScreen *screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's top-left that puts `size` centred on `centre`, inside `area`.
QPoint centredTopLeft(const QSize &size, const QPoint &centre, const QRect &area)
{
    QPoint topLeft = centre - QPoint(size.width() / 2, size.height() / 2);
    if (area.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: in an area 1920 wide starting at 0, a
        // 600-wide frame may start at 1320 at most. For a frame larger than the area, qMax keeps
        // the upper bound from falling below the lower, so its top-left corner stays visible.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() + 1 - size.height())));
    }
    return topLeft;
}

// Moves the dialog when it is about to show, once its size is final. An
// explicit position also keeps QDialog from placing it by its own rules.
class CentreOnShow : public QObject
{
public:
    CentreOnShow(QWidget *dialog, QWidget *window)
        : QObject(dialog)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_window) {
            auto dialog = static_cast<QWidget *>(watched);
            const QPoint centre = m_window->frameGeometry().center();
            // The area comes from the window, not the dialog, which may still be assigned to
            // another screen.
            dialog->move(centredTopLeft(dialog->frameGeometry().size(), centre, availableArea(m_window)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

namespace KdDialogPlacement {

void centreOnWindow(QWidget *dialog, QWidget *window)
{
    // The dialog owns the filter, so both go together; m_window turns null if the window goes
    // first.
    dialog->installEventFilter(new CentreOnShow(dialog, window));
}

QPoint keepTitleOnScreen(const QPoint &topLeft, const QSize &size, int titleHeight, const QRect &area)
{
    if (!area.isValid())
        return topLeft;
    const int x = qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() + 1 - size.width()));
    // Only the title has to fit vertically: with an area 1040 high from 0 and a title of 40, y may
    // reach 1000.
    const int y = qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() + 1 - titleHeight));
    return QPoint(x, y);
}

void centreOnScreen(QWidget *window)
{
    const QRect area = availableArea(window);
    if (area.isValid())
        window->move(centredTopLeft(window->frameGeometry().size(), area.center(), area));
}

} // namespace KdDialogPlacement
