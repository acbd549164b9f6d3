/*
 * Pure geometry that clips the magnified pixel square to the image and picks the side of the
 * pointer for a box.
 */
#include "OverlayKit/LoupeLayout.h"

#include <algorithm>

LoupeLayout::Source LoupeLayout::source(std::int64_t px, std::int64_t py, std::int64_t w, std::int64_t h) const
{
    const QRectF s(double(px - radius), double(py - radius), double(2 * radius), double(2 * radius));
    const QRectF i = s.intersected(QRectF(0, 0, double(w), double(h)));
    if (i.isEmpty() || w <= 0 || h <= 0)
        return {};
    // Near an edge the frame shrinks, so the pointer pixel stays put: px 2, radius 8, cellSize 8
    // and w 100 give left 48, width 80.
    return {
        QRectF(cellSize * (i.left() - s.left()), cellSize * (i.top() - s.top()), cellSize * i.width(),
            cellSize * i.height()),
        QRectF(i.left() / double(w), i.top() / double(h), i.width() / double(w), i.height() / double(h)),
    };
}

QPointF LoupeLayout::place(QSizeF box, QPointF pointer, double gap, QSizeF view)
{
    const double bw = box.width(), bh = box.height();
    // Each axis flips on its own; if neither side fits, 0 wins and the box may cover the pointer.
    const double x = view.width() >= bw + pointer.x() + gap ? pointer.x() + gap : std::max(0.0, pointer.x() - gap - bw);
    const double y = view.height() >= bh + pointer.y() + gap ? pointer.y() + gap : std::max(0.0, pointer.y() - gap - bh);
    return { x, y };
}
