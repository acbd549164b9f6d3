/*
 * Turns a proposed rectangle into whole-unit edges inside an image and decides whether the result
 * is a crop, the whole image or too small. Clamping treats each axis by itself, while moving keeps
 * the size and shifts only the origin.
 */
#include "ZevizuZur/Crop.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/Geometry.h"

#include <algorithm>
#include <utility>

namespace Crop {

namespace {

double inside(double value, double limit)
{
    return value <= 0 ? 0 : std::min(value, limit);
}

/// The clamped edges of one axis.
std::pair<double, double> clampedAxis(double minimum, double maximum, double limit)
{
    double low = inside(Numbers::roundHalfAway(minimum), limit);
    double high = inside(Numbers::roundHalfAway(maximum), limit);
    // Widens a collapsed span upwards, or downwards at the far edge: 40.2 to 40.4 becomes 40 to
    // 41, and 100 to 130 with a limit of 100 becomes 99 to 100.
    if (high - low < 1) {
        if (high < limit)
            high = low + 1;
        else
            low = high - 1;
    }
    return { low, high };
}

} // namespace

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.m_kind == b.m_kind && (a.m_kind != Outcome::Kind::crop || Geometry::equal(a.m_rect, b.m_rect));
}

QRectF clamped(const QRectF& rect, const QSizeF& imageSize)
{
    const QRectF r = Geometry::standardized(rect);
    const auto [x0, x1] = clampedAxis(r.x(), r.x() + r.width(), imageSize.width());
    const auto [y0, y1] = clampedAxis(r.y(), r.y() + r.height(), imageSize.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF moved(const QRectF& rect, double dx, double dy, const QSizeF& imageSize)
{
    const QRectF r = Geometry::standardized(rect);
    const double x = std::min(std::max(Numbers::roundHalfAway(r.x() + dx), 0.0), imageSize.width() - r.width());
    const double y = std::min(std::max(Numbers::roundHalfAway(r.y() + dy), 0.0), imageSize.height() - r.height());
    return QRectF(x, y, r.width(), r.height());
}

Outcome outcome(const QRectF& proposal, const QSizeF& imageSize)
{
    const QRectF c = clamped(proposal, imageSize);
    // Tested before the minimum side, so that a full crop of a 5 by 5 image is the whole image and
    // not too small.
    if (c.x() == 0 && c.y() == 0 && c.width() == imageSize.width() && c.height() == imageSize.height())
        return Outcome::wholeImage();
    if (c.width() < minimumSide || c.height() < minimumSide)
        return Outcome::tooSmall();
    return Outcome::crop(c);
}

} // namespace Crop
