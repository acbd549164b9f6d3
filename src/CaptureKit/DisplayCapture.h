#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

/// The capture of one whole display.
struct DisplayCapture {
    quint32 displayID = 0;
    /// The display's bounds in global display space (points).
    QRectF frame;
    /// Pixels per point of `image`.
    double scale = 1.0;
    QImage image;

    /// The pixels of `image` under `rect` (global display space), clipped to the image; none when nothing is left.
    std::optional<QImage> cropped(const QRectF& rect) const;
};
