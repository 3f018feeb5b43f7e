#pragma once

class QPoint;
class QRect;
class QSize;
class QWidget;

namespace KdDialogPlacement {

// Opens `dialog` centred on `window` (kept on the window's screen), also
// where no window manager places it.
void centreOnWindow(QWidget *dialog, QWidget *window);

// Where a window of `size` dragged to `topLeft` may go: its top
// `titleHeight` pixels and its full width stay inside `area` (unchanged when
// `area` is invalid).
QPoint keepTitleOnScreen(const QPoint &topLeft, const QSize &size, int titleHeight, const QRect &area);

// Moves the top-level `window` to the centre of its screen's available area.
void centreOnScreen(QWidget *window);

} // namespace KdDialogPlacement
