#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

/// A position in the pixels of one display image: top-left origin, y down. It names an edge between pixels,
/// so it may equal the image's width or height.
struct PixelPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;

    /// "(12, 40)"
    QString text() const { return QStringLiteral("(%1, %2)").arg(x).arg(y); }
};

inline size_t qHash(const PixelPoint& point, size_t seed = 0) noexcept
{
    return qHashMulti(seed, point.x, point.y);
}
