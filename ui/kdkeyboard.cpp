/*
 * Turns key presses into button clicks for the pages. The predicates classify a key, activate()
 * makes the click, and handleEnter() joins the two; their boolean results let a caller's
 * keyPressEvent stop or pass the event to its base class. The main action is stored as a dynamic
 * property on the button itself, so no state is kept here.
 */
#include "kdkeyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace KdKeyboard {

namespace {

bool hasOnlyKeypadModifier(const QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter still fails
    // the test.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool isEnter(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasOnlyKeypadModifier(event);
}

bool isEscape(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}

bool activate(QAbstractButton *button)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

namespace {
const char mainActionProperty[] = "kdMainAction";
}

void setMainAction(QAbstractButton *button)
{
    button->setProperty(mainActionProperty, true);
}

QAbstractButton *mainAction(const QWidget *page)
{
    const auto buttons = page->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        // Visibility is judged relative to the page, so a button is found even before the page
        // itself is shown.
        if (button->property(mainActionProperty).toBool() && button->isEnabled() && button->isVisibleTo(page))
            return button;
    }
    return nullptr;
}

// Push buttons outside dialogs leave Enter to their parents; the check box
// is a button too, but Enter on it means the page's action, not a toggle.
bool handleEnter(const QWidget *page, const QKeyEvent *event, QAbstractButton *mainAction)
{
    if (!isEnter(event))
        return false;
    auto focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
    // A focused push button on the page that is disabled yields false; the main action is not
    // tried in its place.
    if (focused && page->isAncestorOf(focused))
        return activate(focused);
    return activate(mainAction);
}

} // namespace KdKeyboard
