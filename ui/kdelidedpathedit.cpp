#include "kdelidedpathedit.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// QLineEdit's own inner margin on either side of its text.
const int textMargin = 2;
const int narrowestWidth = 80;
} // namespace

KdElidedPathEdit::KdElidedPathEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QRect KdElidedPathEdit::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(textMargin, 0, -textMargin, 0);
}

QString KdElidedPathEdit::displayedText() const
{
    if (hasFocus())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

// As wide as the whole path; a layout with less room narrows the field.
QSize KdElidedPathEdit::sizeHint() const
{
    const QSize base = QLineEdit::sizeHint();
    const int chrome = width() - textRect().width();
    return QSize(fontMetrics().horizontalAdvance(text()) + qMax(chrome, 2 * textMargin) + 1, base.height());
}

QSize KdElidedPathEdit::minimumSizeHint() const
{
    return QSize(narrowestWidth, QLineEdit::minimumSizeHint().height());
}

void KdElidedPathEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = displayedText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Leaving the field shows the path from its beginning again, not where the
// keyboard left it.
void KdElidedPathEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    deselect();
    setCursorPosition(0);
    update();
}
