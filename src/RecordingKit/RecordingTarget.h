#pragma once

#include "RecordingKit/RecordingPreferences.h"

#include <QList>
#include <QRectF>
#include <QSize>

#include <optional>

/// What a recording captures: one display and a rectangle of its pixels (whole numbers, even sides, inside the
/// display, at least 16 pixels a side where the display allows). A plain value, never changed once made.
struct RecordingTarget {
    /// The smallest side a target or a video normally gets, in pixels.
    static constexpr int minimumSide = 16;

    /// One display as the window rule chooses among them.
    struct Display {
        quint32 id = 0;
        /// In global display space (points).
        QRectF frame;
        /// Pixels per point.
        double scale = 1;
    };

    quint32 displayID = 0;
    /// The display's frame in global display space (points).
    QRectF displayFrame;
    double scale = 1;
    /// The recorded rectangle in the display's pixel space.
    QRectF pixelRect;

    /// The whole display (a display with an odd pixel count records one row or column less); none for a display
    /// less than 2 pixels wide or high, which has no even rectangle to record.
    static std::optional<RecordingTarget> wholeDisplay(quint32 displayID, const QRectF& displayFrame, double scale);
    /// The selected rectangle (display pixels) made whole and fitted to the display; none when less than one pixel
    /// of it lies on the display.
    static std::optional<RecordingTarget> forSelection(
        quint32 displayID, const QRectF& pixelRect, const QRectF& displayFrame, double scale);
    /// The window's frame (global display space) on the display that holds its centre (else the nearest one),
    /// rounded outwards to pixels and fitted; none when no pixel of it lies on that display or there are no
    /// displays.
    static std::optional<RecordingTarget> forWindow(const QList<Display>& displays, const QRectF& windowFrame);

    /// The rectangle starts at the display's corner and misses at most one row and one column of it.
    bool isWholeDisplay() const;
    int pixelWidth() const;
    int pixelHeight() const;
    /// The video's size for a resolution class: the pixel size scaled down to the class's cap, each side rounded
    /// to an even number, at least 16 and never more than the pixel side.
    QSize videoSize(RecordingResolution resolution) const;
    /// The display's size in pixels: its frame times its scale, rounded half away from zero.
    QSize displayPixelSize() const;
    /// The recorded area in the display's own points.
    QRectF pointRect() const;
    /// The recorded area in global display space.
    QRectF globalRect() const;

    /// Exact equality (rectangles compared member by member, not within a tolerance).
    friend bool operator==(const RecordingTarget& a, const RecordingTarget& b);
};
