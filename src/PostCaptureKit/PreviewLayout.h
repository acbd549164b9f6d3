#pragma once

#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

#include <optional>
#include <vector>

/// Geometry of the post-capture previews. Every rectangle is in screen space: points, origin at the bottom-left
/// of the main display, y growing upward, so a rectangle's y is its bottom edge.
struct PreviewLayout {
    QSizeF cardSize { 240, 155 };
    double noticeWidth = 280;
    double margin = 16;
    double spacing = 12;
    qint64 maxCount = 5;

    /// The card's size and the rectangle in which the image is drawn, in the card's own coordinates.
    struct Card {
        QSizeF size;
        QRectF image;
        friend bool operator==(const Card&, const Card&) = default;
    };

    Card card(double pixelWidth, double pixelHeight, double scale) const;
    /// One frame per card that fits, in the order of `sizes` (newest first); frame 0 sits in the corner.
    std::vector<QRectF> stackFrames(const std::vector<QSizeF>& sizes, const QRectF& visibleFrame) const;
    QRectF noticeFrame(const QSizeF& size, const QRectF& visibleFrame, const std::optional<QRectF>& cardFrame) const;

    friend bool operator==(const PreviewLayout&, const PreviewLayout&) = default;
};
