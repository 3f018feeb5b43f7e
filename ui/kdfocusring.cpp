#include "kdfocusring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

namespace {

const int ringWidth = 2;
// Gap between the control and the ring, so the ring also shows around the
// orange buttons.
const int ringGap = 1;

} // namespace

KdFocusRing::KdFocusRing(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
}

QWidget *KdFocusRing::target() const
{
    return isVisible() ? m_target.data() : nullptr;
}

QColor KdFocusRing::color()
{
    return QColor(255, 87, 34);
}

void KdFocusRing::useThemeSelection(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, color());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    widget->setPalette(palette);
}

void KdFocusRing::follow(QWidget *focused)
{
    if (m_target)
        m_target->removeEventFilter(this);
    // A control that takes no focus from the user (the progress bar, focused
    // for screen readers) gets no ring.
    m_target = (focused && focused != this && focused->focusPolicy() != Qt::NoFocus
                && parentWidget()->isAncestorOf(focused))
                   ? focused
                   : nullptr;
    if (m_target)
        m_target->installEventFilter(this);
    placeOnTarget();
}

// The ring stays inside the window: around a control at the window's edge
// (the title-bar buttons) it is drawn just inside the control.
void KdFocusRing::placeOnTarget()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const int margin = ringWidth + ringGap;
    const QRect onWindow(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(onWindow.adjusted(-margin, -margin, margin, margin).intersected(parentWidget()->rect()));
    raise();
    show();
    update();
}

bool KdFocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeOnTarget();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KdFocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
}

void KdFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
