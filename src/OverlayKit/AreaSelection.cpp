/*
 * Follows one press on one display and turns it into a click, a pixel rectangle or nothing. Points
 * are converted to pixels once, on entry, and all later arithmetic is on whole pixels inside the
 * image. begin() sets the anchor, moveTo() and nudge() move the pointer or the whole area, and
 * end() reads the result and clears the press. The rectangle is not stored: rect() derives it from
 * anchor, pointer and the square modifier on each call.
 */
#include "OverlayKit/AreaSelection.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Gives a position on an edge between pixels, so `bound` itself is a valid result. At scale 2 a
// coordinate of 10.25 becomes 20.5 and rounds to 21; a negative or non-finite one becomes 0.
std::int64_t pixelOnAxis(double coordinate, double scale, std::int64_t bound)
{
    const double v = coordinate * scale;
    if (!std::isfinite(v))
        return 0;
    const double rounded = std::round(v); // halves away from zero
    if (rounded <= 0)
        return 0;
    // Compared as doubles first: a huge coordinate must not overflow the integer conversion.
    if (rounded > double(bound))
        return bound;
    return std::int64_t(rounded);
}

} // namespace

AreaSelection::AreaSelection(std::int64_t width, std::int64_t height, double scale, QPointF point)
    : width(width)
    , height(height)
    , scale(scale)
{
    pointer = pixelFor(point);
}

PixelPoint AreaSelection::pixelFor(QPointF point) const
{
    return { pixelOnAxis(point.x(), scale, width), pixelOnAxis(point.y(), scale, height) };
}

QPointF AreaSelection::pointFor(std::int64_t x, std::int64_t y) const
{
    return { double(x) / scale, double(y) / scale };
}

void AreaSelection::begin(QPointF point)
{
    pointer = pixelFor(point);
    anchor = pointer;
    isMoving = false;
    isClick = true;
}

void AreaSelection::moveTo(QPointF point)
{
    const PixelPoint p = pixelFor(point);
    // While moving, only the distance from the last pointer counts, so anchor and pointer shift
    // together and the size is kept.
    if (isMoving)
        moveBy(p.x - pointer.x, p.y - pointer.y);
    else
        pointer = p;
    // Once cleared, the flag is not set again before the next press, so dragging back to the
    // anchor doesn't restore the click. At scale 2 the tolerance is 6 pixels: a travel of 6 is
    // still a click, 7 is a drag.
    if (isClick && anchor) {
        const double tolerance = clickTolerance * scale;
        isClick = tolerance >= double(std::llabs(pointer.x - anchor->x))
            && tolerance >= double(std::llabs(pointer.y - anchor->y));
    }
}

void AreaSelection::moveBy(std::int64_t dx, std::int64_t dy)
{
    if (!anchor || isClick)
        return;
    const std::optional<QRectF> r = rect();
    if (!r)
        return;
    const auto minX = std::int64_t(r->left()), maxX = std::int64_t(r->right());
    const auto minY = std::int64_t(r->top()), maxY = std::int64_t(r->bottom());
    // Limits the shift so that the area stops at the image's edge without shrinking. In an image
    // 100 wide, an area from 70 to 90 asked to move by 25 moves by 10.
    dx = std::clamp(dx, -minX, width - maxX);
    dy = std::clamp(dy, -minY, height - maxY);
    anchor->x += dx;
    anchor->y += dy;
    // The pointer needs its own limit: a square cut short by the edge can leave it outside the
    // rectangle that was used for the limits above.
    pointer.x = std::clamp<std::int64_t>(pointer.x + dx, 0, width);
    pointer.y = std::clamp<std::int64_t>(pointer.y + dy, 0, height);
}

void AreaSelection::nudge(std::int64_t dx, std::int64_t dy)
{
    // An arrow key during a press turns it into an area at once, whatever the click tolerance.
    isClick = false;
    if (isMoving) {
        moveBy(dx, dy);
        return;
    }
    pointer.x = std::clamp<std::int64_t>(pointer.x + dx, 0, width);
    pointer.y = std::clamp<std::int64_t>(pointer.y + dy, 0, height);
}

void AreaSelection::setMoving(bool moving)
{
    isMoving = moving && anchor.has_value() && !isClick;
}

AreaSelection::DragEnd AreaSelection::end()
{
    DragEnd result = DragEnd::nothing();
    if (isClick) {
        result = DragEnd::click();
    } else if (anchor) {
        const std::optional<QRectF> r = rect();
        // A drag that ends on the anchor's row or column has no width or height and counts as
        // nothing.
        if (r && r->width() >= 1 && r->height() >= 1)
            result = DragEnd::area(*r);
    }
    // Comes after rect(), which needs the anchor that this drops.
    reset();
    return result;
}

void AreaSelection::reset()
{
    anchor.reset();
    isMoving = false;
    isClick = false;
}

PixelPoint AreaSelection::squaredEnd() const
{
    if (!anchor)
        return pointer;
    const PixelPoint a = *anchor;
    const std::int64_t dx = pointer.x - a.x;
    const std::int64_t dy = pointer.y - a.y;
    const std::int64_t roomX = dx < 0 ? a.x : width - a.x;
    const std::int64_t roomY = dy < 0 ? a.y : height - a.y;
    // The longer side sets the square, cut to the room left in the drag's direction. In a 100 ×
    // 100 image, anchor (90, 10) and pointer (95, 40) give distances 5 and 30 but only 10 pixels
    // of room to the right, so the side is 10 and the end is (100, 20).
    const std::int64_t side = std::min<std::int64_t>(roomY, std::min<std::int64_t>(roomX, std::max<std::int64_t>(std::llabs(dx), std::llabs(dy))));
    return { dx < 0 ? a.x - side : a.x + side, dy < 0 ? a.y - side : a.y + side };
}

std::optional<QRectF> AreaSelection::rect() const
{
    if (!anchor || isClick)
        return std::nullopt;
    const PixelPoint e = keepsSquare ? squaredEnd() : pointer;
    const PixelPoint a = *anchor;
    return QRectF(double(std::min(e.x, a.x)), double(std::min(e.y, a.y)), double(std::llabs(e.x - a.x)),
        double(std::llabs(e.y - a.y)));
}

QString AreaSelection::readoutText() const
{
    if (const std::optional<QRectF> r = rect())
        return QCoreApplication::translate("AreaSelection", "%1 \u00D7 %2")
            .arg(std::int64_t(r->width()))
            .arg(std::int64_t(r->height()));
    return QCoreApplication::translate("AreaSelection", "%1, %2").arg(pointer.x).arg(pointer.y);
}
