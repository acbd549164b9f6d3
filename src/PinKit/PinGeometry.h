#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

/// The arithmetic that places and sizes pins. Rectangles are in screen space (points, origin at the bottom-left of
/// the main display, y up); only `windowShadowInsets` counts image pixels from the image's top-left corner.
namespace PinGeometry {

inline constexpr double minimumZoom = 0.25;
inline constexpr double maximumZoom = 4;
inline constexpr double minimumSide = 24;
inline constexpr double largeFraction = 0.75;
inline constexpr double fitFraction = 0.5;

struct Placement {
    QRectF frame;
    double zoom = 1;
};

/// The first frame and zoom of a new pin of `size` (points). Without a source frame the pin is centred on `point`.
Placement initialFrame(QSizeF size, std::optional<QRectF> sourceFrame, QPointF point, QRectF visibleFrame);

/// `proposed` limited to the zoom range of an image of `size`; a current zoom outside the range may stay.
double clampedZoom(double proposed, QSizeF size, double current);

/// The frame at `zoom`, keeping `anchor` at its relative place in the pin, else the top-left corner.
QRectF zoomedFrame(std::optional<QPointF> anchor, QRectF frame, QSizeF size, double zoom);

/// `rect` moved into `area`, centred on any axis where it is larger than the area.
QRectF clamped(QRectF rect, QRectF area);

/// `frame` when at least 40 × 40 points of it (all of a smaller side) lie on one screen, else centred in `fallback`.
QRectF onScreenFrame(QRectF frame, const std::vector<QRectF>& screens, QRectF fallback);

/// Where the window content begins inside a window capture taken with its shadow: (left, top) in points from the
/// image's left and top edges. No value when no clear shadow edge is found.
std::optional<std::pair<double, double>> windowShadowInsets(const QImage& image, QSizeF contentSize, double scale);

/// The index where the samples rise most (by 64 or more) within the first `limit + 1` of them.
std::optional<int> edgeIndex(const std::vector<int>& samples, int limit);

/// The alpha bytes of one pixel column, top to bottom; no value when the image or column is empty.
std::optional<std::vector<int>> columnAlpha(const QImage& image, int column);

/// The alpha bytes of one pixel row, left to right; no value when the image or row is empty.
std::optional<std::vector<int>> regionAlpha(const QImage& image, int row);

} // namespace PinGeometry
