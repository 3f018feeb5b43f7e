#include "kdchangeiconbutton.h"

#include "kdartwork.h"

#include <QIcon>

KdChangeIconButton::KdChangeIconButton(QWidget *parent)
    : QPushButton(parent)
{
}

void KdChangeIconButton::setIcons(const QString &normalIcon, const QString &pressedIcon)
{
    m_normalIcon = normalIcon;
    m_pressedIcon = pressedIcon;
    const QPixmap normal = KdArtwork::pixmap(m_normalIcon);
    setIcon(QIcon(normal));
    // Drawn at its own size, not shrunk into the default 16 x 16 (which
    // also blurs it at 2x); both icons are one size.
    if (!normal.isNull())
        setIconSize(normal.size() / normal.devicePixelRatio());
}

void KdChangeIconButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_pressedIcon.isEmpty())
        setIcon(QIcon(KdArtwork::pixmap(m_pressedIcon)));
    QPushButton::mousePressEvent(event);
}

// The release always reaches the button that took the press, even outside it,
// so the normal icon comes back whether or not a click results.
void KdChangeIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    setIcon(QIcon(KdArtwork::pixmap(m_normalIcon)));
    QPushButton::mouseReleaseEvent(event);
}
