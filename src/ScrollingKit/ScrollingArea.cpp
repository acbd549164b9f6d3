/*
 * Turns a selection, a window or a whole display into a rectangle of display pixels, and that
 * rectangle back into global points. Selections and windows both end in clippedArea, which widens
 * to whole pixels, cuts at the display's edge and turns away what is left too small. A whole
 * display skips that path. The functions share no state.
 */
#include "ScrollingKit/ScrollingArea.h"

#include "CaptureKit/ScreenGeometry.h"

#include <cmath>

namespace {

/// The display's pixels: its size in points times the scale, each rounded half away from zero.
QRectF pixelBounds(const QRectF& displayFrame, double scale)
{
    return QRectF(0, 0, std::round(displayFrame.width() * scale), std::round(displayFrame.height() * scale));
}

/// The smallest rectangle with whole-number edges that holds `rect`.
QRectF integral(const QRectF& rect)
{
    // normalized() first turns round a rectangle of negative width or height. The size is taken
    // between the rounded edges: left 10.6 and width 5.5 reach 16.1, so the result spans 10 to 17,
    // where rounding the width alone would give 6 and miss a column.
    const QRectF r = rect.normalized();
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.left() + r.width()) - left, std::ceil(r.top() + r.height()) - top);
}

/// The common part of two rectangles; none when they do not overlap.
std::optional<QRectF> intersection(const QRectF& a, const QRectF& b)
{
    const double left = std::max(a.left(), b.left());
    const double top = std::max(a.top(), b.top());
    const double right = std::min(a.left() + a.width(), b.left() + b.width());
    const double bottom = std::min(a.top() + a.height(), b.top() + b.height());
    // Rectangles that merely touch have no common area and count as apart.
    if (right <= left || bottom <= top)
        return std::nullopt;
    return QRectF(left, top, right - left, bottom - top);
}

// Widening comes before clipping, and the display's bounds are whole numbers too, so the clipped
// edges stay whole. A selection from x = -20 to 11.5 becomes 0 to 12 and is refused for being
// narrower than 32.
std::optional<ScrollingArea> clippedArea(
    quint32 displayID, const QRectF& pixels, const QRectF& displayFrame, double scale)
{
    const std::optional<QRectF> clipped = intersection(integral(pixels), pixelBounds(displayFrame, scale));
    if (!clipped || int(clipped->width()) < ScrollingArea::minimumSide
        || int(clipped->height()) < ScrollingArea::minimumSide)
        return std::nullopt;
    return ScrollingArea { displayID, displayFrame, scale, *clipped };
}

// QRectF's own == allows a small tolerance, so the numbers are compared one by one.
bool same(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

// The origin is already in points and is added after the division: pixel x 300 at scale 1.5 on a
// display starting at 1920 is point 2120.
QRectF ScrollingArea::pointRect() const
{
    return QRectF(pixelRect.x() / scale + displayFrame.x(), pixelRect.y() / scale + displayFrame.y(),
        pixelRect.width() / scale, pixelRect.height() / scale);
}

std::optional<ScrollingArea> ScrollingArea::forSelection(
    quint32 displayID, const QRectF& selectedPixels, const QRectF& displayFrame, double scale)
{
    return clippedArea(displayID, selectedPixels, displayFrame, scale);
}

// The display's origin is taken off before scaling because it is in points. A local x of 10.5 and
// a width of 100 at scale 1.5 span 15.75 to 165.75, widened to 15 to 166.
std::optional<ScrollingArea> ScrollingArea::forWindow(const QList<Display>& displays, const QRectF& windowFrame)
{
    const QRectF window = windowFrame.normalized();
    const QPointF centre(window.x() + window.width() / 2, window.y() + window.height() / 2);
    for (const Display& display : displays) {
        if (!ScreenGeometry::contains(display.frame, centre))
            continue;
        const QRectF local = window.translated(-display.frame.x(), -display.frame.y());
        const double left = std::floor(display.scale * local.left());
        const double top = std::floor(display.scale * local.top());
        const double right = std::ceil(display.scale * (local.left() + local.width()));
        const double bottom = std::ceil(display.scale * (local.top() + local.height()));
        return clippedArea(display.id, QRectF(left, top, right - left, bottom - top), display.frame, display.scale);
    }
    return std::nullopt;
}

// There is no minimum size to fail here, so the result is not optional.
ScrollingArea ScrollingArea::wholeDisplay(quint32 displayID, const QRectF& displayFrame, double scale)
{
    return ScrollingArea { displayID, displayFrame, scale, pixelBounds(displayFrame, scale) };
}

bool operator==(const ScrollingArea& a, const ScrollingArea& b)
{
    return a.displayID == b.displayID && same(a.displayFrame, b.displayFrame) && a.scale == b.scale
        && same(a.pixelRect, b.pixelRect);
}
