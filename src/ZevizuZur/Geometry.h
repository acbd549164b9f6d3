#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// Geometry as the document needs it. Qt's own == on QPointF, QSizeF and QRectF is fuzzy; a document is equal
/// only when its numbers are, so every comparison here is exact (0 equals -0, NaN equals nothing).
namespace Geometry {

inline bool equal(const QPointF& a, const QPointF& b)
{
    return a.x() == b.x() && a.y() == b.y();
}

inline bool equal(const QSizeF& a, const QSizeF& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

/// The rectangle with negative widths or heights turned positive, its origin moved to keep the same area.
inline QRectF standardized(const QRectF& r)
{
    return r.normalized();
}

/// Rectangles as CoreGraphics compares them: two null rectangles (an infinite origin) are equal; otherwise the
/// standardised rectangles must have the same origin and size.
bool equal(const QRectF& a, const QRectF& b);

/// The smallest rectangle with whole-number edges that holds the standardised rectangle (edges pushed outwards).
QRectF integral(const QRectF& r);

/// Whether `p` lies in the standardised rectangle, counting its minimum edges and not its maximum ones.
bool contains(const QRectF& r, const QPointF& p);

/// The standardised rectangle shrunk by `d` on every side (grown for a negative `d`); none when shrinking
/// leaves less than nothing.
std::optional<QRectF> insetBy(const QRectF& r, double d);

} // namespace Geometry
