#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

/// The magnifier beside the pointer: `radius` pixels from the centre to an edge, each pixel `cellSize` points.
struct LoupeLayout {
    std::int64_t radius = 8;
    double cellSize = 8.0;

    /// What part of the image the loupe shows and where inside it.
    struct Source {
        /// The magnified image's frame inside the loupe, points.
        QRectF imageFrame;
        /// The shown part of the image in unit coordinates of the image.
        QRectF contentsRect;
        friend bool operator==(const Source&, const Source&) = default;
    };

    static LoupeLayout standard() { return {}; }

    /// Side of the loupe in points.
    double side() const { return cellSize * double(2 * radius); }

    /// The loupe's view of the image around the pointer pixel (px, py) of an image of w × h pixels.
    Source source(std::int64_t px, std::int64_t py, std::int64_t w, std::int64_t h) const;

    /// Puts a box of `box` size beside `pointer`, below and right unless that leaves the view of `view` size.
    static QPointF place(QSizeF box, QPointF pointer, double gap, QSizeF view);

    friend bool operator==(const LoupeLayout&, const LoupeLayout&) = default;
};
