/*
 * Answers a layout's size questions from the page on show alone: each override fetches
 * currentWidget() and applies Qt's rules for a single widget to it. With no page the sizes are 0 x
 * 0 and no height depends on the width. smartMinimum() works on one direction, so minimumSize()
 * calls it for the width and again for the height.
 */
#include "kdpagestacklayout.h"

#include <QWidget>

KdPageStackLayout::KdPageStackLayout(QWidget *parent)
    : QStackedLayout(parent)
{
}

// The same rules as QStackedLayout, applied to the page on show.
QSize KdPageStackLayout::sizeHint() const
{
    const QWidget *page = currentWidget();
    if (!page)
        return QSize(0, 0);
    QSize hint = page->sizeHint();
    const QSizePolicy policy = page->sizePolicy();
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        hint.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored)
        hint.setHeight(0);
    // A widget with no hint of its own reports -1; the result is never below zero.
    return hint.expandedTo(QSize(0, 0));
}

namespace {

// Qt's smallest size of a widget in a layout, one direction: the explicit
// minimum if set, else the hint allowed by the size policy.
int smartMinimum(int hint, int minimumHint, int minimum, int maximum, QSizePolicy::Policy policy)
{
    int size = 0;
    // With no explicit minimum, a hint of 300 and a minimum hint of 120 give 120 under Preferred,
    // which may shrink, and 300 under Fixed, which may not.
    if (policy != QSizePolicy::Ignored)
        size = (policy & QSizePolicy::ShrinkFlag) ? minimumHint : qMax(hint, minimumHint);
    // An explicit minimum replaces the hints altogether, but the maximum still caps it: 200 with a
    // maximum of 150 gives 150.
    if (minimum > 0)
        size = minimum;
    return qMax(qMin(size, maximum), 0);
}

} // namespace

QSize KdPageStackLayout::minimumSize() const
{
    const QWidget *page = currentWidget();
    if (!page)
        return QSize(0, 0);
    const QSize hint = page->sizeHint();
    const QSize minimumHint = page->minimumSizeHint();
    const QSizePolicy policy = page->sizePolicy();
    return QSize(smartMinimum(hint.width(), minimumHint.width(), page->minimumWidth(), page->maximumWidth(),
                              policy.horizontalPolicy()),
                 smartMinimum(hint.height(), minimumHint.height(), page->minimumHeight(),
                              page->maximumHeight(), policy.verticalPolicy()));
}

bool KdPageStackLayout::hasHeightForWidth() const
{
    const QWidget *page = currentWidget();
    return page && page->hasHeightForWidth();
}

int KdPageStackLayout::heightForWidth(int width) const
{
    const QWidget *page = currentWidget();
    // -1 is Qt's answer for a height that does not depend on the width.
    return (page && page->hasHeightForWidth()) ? page->heightForWidth(width) : -1;
}
