/*
 * Places the eight handles of a rectangle and works out what dragging one of them gives. Both
 * methods standardise the rectangle first, so a top or left handle sits on the minimum edge even
 * when the given size is negative. A drag moves the edges that belong to the handle or, when
 * constrained on a corner, builds a square from the opposite corner.
 */
#include "ZevizuZur/Handle.h"

#include "ZevizuZur/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Takes two opposite corners in either order, which is what flips a dragged rectangle: a left edge
// pulled to 30 past a right edge at 20 gives x 20 and width 10.
QRectF between(double x0, double y0, double x1, double y1)
{
    return QRectF(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
}

} // namespace

QList<std::pair<Handle, QPointF>> Handle::points(const QRectF& rect)
{
    const QRectF r = Geometry::standardized(rect);
    const double minX = r.x(), midX = r.x() + r.width() / 2, maxX = r.x() + r.width();
    const double minY = r.y(), midY = r.y() + r.height() / 2, maxY = r.y() + r.height();
    return {
        { topLeft, { minX, minY } },
        { top, { midX, minY } },
        { topRight, { maxX, minY } },
        { right, { maxX, midY } },
        { bottomRight, { maxX, maxY } },
        { bottom, { midX, maxY } },
        { bottomLeft, { minX, maxY } },
        { left, { minX, midY } },
    };
}

QRectF Handle::resizedRect(bool constrained, const QPointF& point, const QRectF& rect) const
{
    const QRectF r = Geometry::standardized(rect);
    double minX = r.x(), maxX = r.x() + r.width();
    double minY = r.y(), maxY = r.y() + r.height();

    const bool corner = m_value == topLeft || m_value == topRight || m_value == bottomRight || m_value == bottomLeft;
    if (constrained && corner) {
        const QPointF anchor = m_value == topLeft ? QPointF(maxX, maxY)
            : m_value == topRight                 ? QPointF(minX, maxY)
            : m_value == bottomRight              ? QPointF(minX, minY)
                                                  : QPointF(maxX, minY);
        const double dx = point.x() - anchor.x();
        const double dy = point.y() - anchor.y();
        // The longer distance sets the side, so the square may overshoot the point on the other
        // axis: from anchor (0, 0), point (30, -10) gives side 30 and the rectangle from (0, -30)
        // to (30, 0).
        const double side = std::max(std::fabs(dx), std::fabs(dy));
        return between(anchor.x(), anchor.y(), anchor.x() + (dx < 0 ? -side : side),
            anchor.y() + (dy < 0 ? -side : side));
    }

    switch (m_value) {
    case topLeft:
        minX = point.x();
        minY = point.y();
        break;
    case top:
        minY = point.y();
        break;
    case topRight:
        maxX = point.x();
        minY = point.y();
        break;
    case right:
        maxX = point.x();
        break;
    case bottomRight:
        maxX = point.x();
        maxY = point.y();
        break;
    case bottom:
        maxY = point.y();
        break;
    case bottomLeft:
        minX = point.x();
        maxY = point.y();
        break;
    case left:
        minX = point.x();
        break;
    case start:
    case end:
        break;
    }
    return between(minX, minY, maxX, maxY);
}
