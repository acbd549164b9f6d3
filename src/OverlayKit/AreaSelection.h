#pragma once

#include "OverlayKit/PixelPoint.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

/// The selection on one display of the overlay: pointer, press anchor and the square and move modifiers,
/// turned into a rectangle in the pixels of that display's image. Pure value logic.
struct AreaSelection {
    /// The outcome of releasing the button.
    struct DragEnd {
        enum class Kind { area, click, nothing };
        Kind kind = Kind::nothing;
        /// Only for `area`: whole-number pixel rectangle of at least 1 × 1.
        QRectF rect;

        static DragEnd area(const QRectF& rect) { return { Kind::area, rect }; }
        static DragEnd click() { return { Kind::click, {} }; }
        static DragEnd nothing() { return { Kind::nothing, {} }; }
        friend bool operator==(const DragEnd&, const DragEnd&) = default;
    };

    /// Points a press may travel and still count as a click (inclusive), times the scale in pixels.
    static constexpr double clickTolerance = 3.0;

    std::int64_t width = 0;
    std::int64_t height = 0;
    double scale = 1.0;
    PixelPoint pointer;
    std::optional<PixelPoint> anchor;
    bool keepsSquare = false;
    bool isMoving = false;
    bool isClick = false;

    AreaSelection() = default;
    /// A selection on an image of `width` × `height` pixels with its pointer at the local point `point`.
    AreaSelection(std::int64_t width, std::int64_t height, double scale, QPointF point);

    PixelPoint pixelFor(QPointF point) const;
    QPointF pointFor(std::int64_t x, std::int64_t y) const;

    void begin(QPointF point);
    void moveTo(QPointF point);
    void moveBy(std::int64_t dx, std::int64_t dy);
    void nudge(std::int64_t dx, std::int64_t dy);
    void setMoving(bool moving);
    DragEnd end();
    void reset();

    bool hasAnchor() const { return anchor.has_value(); }
    bool isDraggingArea() const { return anchor.has_value() && !isClick; }
    PixelPoint squaredEnd() const;
    std::optional<QRectF> rect() const;
    QString readoutText() const;

    friend bool operator==(const AreaSelection&, const AreaSelection&) = default;
};
