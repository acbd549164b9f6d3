/*
 * Does the arithmetic between global points and display pixels, and finds the display for a point.
 * Apart from mainDisplayHeight(), the functions depend only on their arguments. Rectangles are
 * handled as half-open, so displays that share an edge never both contain a point on it.
 */
#include "CaptureKit/ScreenGeometry.h"

#include "Platform/Screen/ScreenCoordinates.h"

#include <algorithm>
#include <cmath>

namespace ScreenGeometry {

double mainDisplayHeight()
{
    return Screen::ScreenCoordinates::mainDisplayHeight();
}

// Its own inverse for the same height: with height 1000, a rect at y = 100 that is 200 high moves
// to 700, and flipping again gives 100.
QRectF flip(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height());
}

std::optional<QRect> pixelRect(const QRectF& rect, const QRectF& displayFrame, double scale, int pixelWidth,
    int pixelHeight)
{
    // Normalized so that a rectangle with negative width or height still has left before right and
    // top before bottom.
    const QRectF local = rect.translated(-displayFrame.x(), -displayFrame.y()).normalized();
    // Rounding the edges rather than origin and size keeps adjoining selections adjoining in pixels.
    // std::round rounds halves away from zero.
    const double x0 = std::round(local.left() * scale);
    const double y0 = std::round(local.top() * scale);
    const double x1 = std::round(local.right() * scale);
    const double y1 = std::round(local.bottom() * scale);
    const double left = std::max(x0, 0.0);
    const double top = std::max(y0, 0.0);
    const double right = std::min(x1, double(pixelWidth));
    const double bottom = std::min(y1, double(pixelHeight));
    // Written as a negated comparison so that NaN edges are refused too, along with selections
    // that are empty or off the display.
    if (!(right - left >= 1.0) || !(bottom - top >= 1.0))
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Undoes pixelRect() without rounding or clamping; `scale` must not be zero. Pixel 30 at scale 2
// on a display starting at x = 100 gives 115.
QRectF globalRect(const QRectF& pixelRect, const QRectF& displayFrame, double scale)
{
    return QRectF(displayFrame.x() + pixelRect.x() / scale, displayFrame.y() + pixelRect.y() / scale,
        pixelRect.width() / scale, pixelRect.height() / scale);
}

bool contains(const QRectF& rect, const QPointF& point)
{
    return rect.left() <= point.x() && point.x() < rect.left() + rect.width() && rect.top() <= point.y()
        && point.y() < rect.top() + rect.height();
}

std::optional<int> displayIndex(const QList<QRectF>& frames, const QPointF& point)
{
    if (frames.isEmpty())
        return std::nullopt;
    for (int i = 0; i < frames.size(); ++i) {
        if (contains(frames[i], point))
            return i;
    }
    auto distance = [&](const QRectF& frame) {
        // Zero when the point lies within the frame's span on this axis. For a 100 by 100 frame at
        // the origin, the point (103, 104) is 3 and 4 away, so the distance is 5.
        const double dx = std::max({ frame.left() - point.x(), point.x() - (frame.left() + frame.width()), 0.0 });
        const double dy = std::max({ frame.top() - point.y(), point.y() - (frame.top() + frame.height()), 0.0 });
        return std::hypot(dx, dy);
    };
    int best = 0;
    double bestDistance = distance(frames[0]);
    for (int i = 1; i < frames.size(); ++i) {
        const double d = distance(frames[i]);
        // Strictly less, so of two equally near displays the earlier one in the list wins.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace ScreenGeometry
