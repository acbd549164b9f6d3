#pragma once

#include <QList>
#include <QRectF>

#include <optional>

/// Which part of which display a scrolling capture watches. Two spaces meet here: global display points (origin at
/// the top left of the main display, y down) and the pixels of one display (origin at its top left).
struct ScrollingArea {
    /// The smallest side in pixels of an area made from a selection or a window.
    static constexpr int minimumSide = 32;

    /// One display as the system lists it.
    struct Display {
        quint32 id = 0;
        /// Bounds in global points.
        QRectF frame;
        /// Pixels per point.
        double scale = 1;
    };

    quint32 displayID = 0;
    /// The display's bounds in global points.
    QRectF displayFrame;
    /// The display's pixels per point.
    double scale = 1;
    /// The watched rectangle in the display's pixels: integral, inside the display.
    QRectF pixelRect;

    /// The area in global points.
    QRectF pointRect() const;
    int pixelWidth() const { return int(pixelRect.width()); }
    int pixelHeight() const { return int(pixelRect.height()); }

    /// The selected pixels, widened to whole pixels and clipped to the display; none when less than
    /// minimumSide is left in either direction.
    static std::optional<ScrollingArea> forSelection(
        quint32 displayID, const QRectF& selectedPixels, const QRectF& displayFrame, double scale);
    /// The part of a window (global points) on the first display, in list order, that holds its centre; none
    /// when no display holds it or too little of the window lies there. No other display is tried.
    static std::optional<ScrollingArea> forWindow(const QList<Display>& displays, const QRectF& windowFrame);
    /// All of a display, whatever its size.
    static ScrollingArea wholeDisplay(quint32 displayID, const QRectF& displayFrame, double scale);

    /// All four fields exactly equal.
    friend bool operator==(const ScrollingArea& a, const ScrollingArea& b);
};
