#pragma once

#include <QStackedLayout>

// A stack of pages in a window of fixed size: its size hints come from the
// page on show only. A plain stack asks every page, which polishes the hidden
// ones and loads their fonts before the first frame; here a page is measured
// when it is first shown.
class KdPageStackLayout : public QStackedLayout
{
    Q_OBJECT

public:
    explicit KdPageStackLayout(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};
