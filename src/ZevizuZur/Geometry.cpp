/*
 * Compares, rounds, hit-tests and insets rectangles, standardising each one first so that negative
 * widths or heights do not matter; only the null check reads the raw origin.
 */
#include "ZevizuZur/Geometry.h"

#include <cmath>
#include <optional>

namespace Geometry {

namespace {

bool isNull(const QRectF& r)
{
    return std::isinf(r.x()) || std::isinf(r.y());
}

} // namespace

bool equal(const QRectF& a, const QRectF& b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    const QRectF sa = standardized(a);
    const QRectF sb = standardized(b);
    return sa.x() == sb.x() && sa.y() == sb.y() && sa.width() == sb.width() && sa.height() == sb.height();
}

QRectF integral(const QRectF& r)
{
    const QRectF s = standardized(r);
    const double left = std::floor(s.x());
    const double top = std::floor(s.y());
    // The size comes from the rounded far edge, not from a rounded width: x 0.6 with width 1 ends
    // at 1.6, so the result runs from 0 to 2.
    return QRectF(left, top, std::ceil(s.x() + s.width()) - left, std::ceil(s.y() + s.height()) - top);
}

bool contains(const QRectF& r, const QPointF& p)
{
    const QRectF s = standardized(r);
    return p.x() >= s.x() && p.x() < s.x() + s.width() && p.y() >= s.y() && p.y() < s.y() + s.height();
}

std::optional<QRectF> insetBy(const QRectF& r, double d)
{
    const QRectF s = standardized(r);
    const double width = s.width() - 2 * d;
    const double height = s.height() - 2 * d;
    if (width < 0 || height < 0)
        return std::nullopt;
    return QRectF(s.x() + d, s.y() + d, width, height);
}

} // namespace Geometry
