#pragma once

#include <QPushButton>
#include <QString>

// A push button that shows a second icon while a mouse button is held on it.
class KdChangeIconButton : public QPushButton
{
    Q_OBJECT

public:
    explicit KdChangeIconButton(QWidget *parent = nullptr);

    // Shows the normal icon at once.
    void setIcons(const QString &normalIcon, const QString &pressedIcon);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_normalIcon;
    QString m_pressedIcon;
};
