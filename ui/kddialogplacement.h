#pragma once

class QWidget;

namespace KdDialogPlacement {

// Opens `dialog` centred on `window` (kept on the window's screen), also
// where no window manager places it.
void centreOnWindow(QWidget *dialog, QWidget *window);

// Moves the top-level `window` to the centre of its screen's available area.
void centreOnScreen(QWidget *window);

} // namespace KdDialogPlacement
