/*
 * Turns a QSlider into a display that takes no input and is announced as a progress bar. The
 * constructor registers an accessibility factory once for the process; when Qt asks for a slider's
 * interface, the factory hands out a ProgressAccessible, which reads value and range straight from
 * the widget, so there is no copy to keep in step.
 */
#include "kdprogressslider.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(KdProgressSlider *slider)
        : QAccessibleWidget(slider, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer, so it must already point at the value-interface
        // base; with two bases, plain `this` would be the wrong address.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QStringLiteral("%1%").arg(slider()->value());
        return QAccessibleWidget::text(type);
    }

    // Shown, not operated: never read out as unavailable or focusable.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = false;
        state.focusable = false;
        state.readOnly = true;
        return state;
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Part of the interface, but a request from assistive technology to change the value has no
    // effect.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const QSlider *slider() const { return static_cast<const QSlider *>(object()); }
};

QAccessibleInterface *progressAccessible(const QString &className, QObject *object)
{
    // The class name is checked before the cast; nullptr lets Qt go on to other factories.
    if (className == QLatin1String("KdProgressSlider") && object && object->isWidgetType())
        return new ProgressAccessible(static_cast<KdProgressSlider *>(object));
    return nullptr;
}

} // namespace

KdProgressSlider::KdProgressSlider(QWidget *parent)
    : QSlider(parent)
{
    // A static's initialiser runs once, so further sliders do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(progressAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    setRange(0, 100);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KdProgressSlider::mousePressEvent(QMouseEvent *event)
{
    // An ignored event goes on to the parent widget; QSlider's own handler could move the value
    // instead.
    event->ignore();
}

void KdProgressSlider::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
}

void KdProgressSlider::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
}

void KdProgressSlider::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void KdProgressSlider::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
