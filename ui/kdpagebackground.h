#pragma once

class QWidget;

// What the welcome, progress and result pages share: how they paint their
// background and how they minimise the main window.
namespace KdPageBackground {

// The background image stretched over the whole page, framed by one grey pixel.
void paint(QWidget *page);

// Minimises `window` (the main window a page was built with); nothing without one.
void minimize(QWidget *window);

} // namespace KdPageBackground
