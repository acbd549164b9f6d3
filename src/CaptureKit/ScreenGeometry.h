#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <optional>

/// The one set of conversions between the three coordinate spaces of a capture:
/// global display space (points, origin at the top-left corner of the main display, y down),
/// screen space (points, origin at the bottom-left corner of the main display, y up) and
/// the pixel space of a captured image (origin at its top-left corner, y down).
namespace ScreenGeometry {

/// Height in points of the main display, asked of the system on every call (0 when there is no display).
double mainDisplayHeight();

/// y replaced by height − maxY: screen space <-> global display space with the main display's height.
QRectF flip(const QRectF& rect, double height);

/// `rect` (global space) in the pixels of the image of the display at `displayFrame`, each edge rounded to the
/// nearest pixel (halves away from zero) and clipped to the image; none when less than one pixel is left.
std::optional<QRect> pixelRect(const QRectF& rect, const QRectF& displayFrame, double scale, int pixelWidth,
    int pixelHeight);

/// A pixel rectangle of the image of the display at `displayFrame`, in global display space. No rounding.
QRectF globalRect(const QRectF& pixelRect, const QRectF& displayFrame, double scale);

/// The display for `point`: the first frame containing it (right and bottom edges belong to the neighbour),
/// else the nearest frame (the first one on a tie); none for an empty list.
std::optional<int> displayIndex(const QList<QRectF>& frames, const QPointF& point);

/// minX ≤ x < maxX and minY ≤ y < maxY.
bool contains(const QRectF& rect, const QPointF& point);

} // namespace ScreenGeometry
