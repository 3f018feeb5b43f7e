#pragma once

class QAbstractButton;
class QKeyEvent;
class QWidget;

// Keys the wizard pages share: Enter (main keyboard or keypad) activates the
// focused button or else the page's main action, Escape leaves a page or
// panel that has a way back.
namespace KdKeyboard {

bool isEnter(const QKeyEvent *event);
bool isEscape(const QKeyEvent *event);

// Clicks `button` when the user could click it now (visible and enabled);
// whether it did.
bool activate(QAbstractButton *button);

// Marks `button` as its page's main action: the control a page starts
// with when it is shown, and what Enter does where no button has the focus.
void setMainAction(QAbstractButton *button);
// The first main action under `page` the user could press now; null if none.
QAbstractButton *mainAction(const QWidget *page);

// Enter on the page: clicks the push button under `page` that has the
// focus, else `mainAction` when it can be pressed. Whether it clicked.
bool handleEnter(const QWidget *page, const QKeyEvent *event, QAbstractButton *mainAction);

} // namespace KdKeyboard
