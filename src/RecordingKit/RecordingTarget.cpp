/*
 * Works out which pixels of a display to record and how large the video becomes. The three
 * factories share one path: pixelSizeOf() checks the display, fitted() clips the rectangle to it,
 * and fitAxis() then settles each axis on its own. Any step that fails makes the factory return
 * none. The remaining methods derive sizes and coordinates from the finished target.
 */
#include "RecordingKit/RecordingTarget.h"

#include "CaptureKit/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

/// Larger than any display; keeps the pixel arithmetic far inside 64 bits whatever a caller passes.
constexpr double largestSide = 1 << 24;

struct Span {
    qint64 origin = 0;
    qint64 length = 0;
};

/// One axis of a rectangle on a display `full` pixels long: at most the display, at least 16 (or the display's even
/// length when smaller) grown about its centre, an even length, and inside the display.
Span fitAxis(qint64 origin, qint64 length, qint64 full)
{
    // With the length capped at `full`, the final clamp always has room for the span.
    length = std::min(length, full);
    const qint64 minimum = std::min(full - full % 2, qint64(RecordingTarget::minimumSide));
    if (length < minimum) {
        // A length of 3 at 100 on a long axis becomes 16 at 94, since (16 - 3) / 2 is 6 in whole
        // numbers.
        origin -= (minimum - length) / 2;
        length = minimum;
    }
    // Grows by one pixel if the display has room, else shrinks: 1081 of 1081 becomes 1080.
    // Shrinking cannot break the minimum, which is itself even and so lies below any odd length
    // that got here.
    if (length % 2 == 1)
        length += length + 1 <= full ? 1 : -1;
    // Comes last because growing can push the span over either edge: 2 pixels at 998 of 1000
    // become 16 at 991, then move to 984.
    origin = std::max<qint64>(origin, 0);
    origin = std::min(origin, full - length);
    return { origin, length };
}

bool isFiniteRect(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

/// The display's pixel size, or none when it cannot hold an even rectangle (under 2 pixels a side) or the inputs
/// are not real numbers.
std::optional<QSize> pixelSizeOf(const QRectF& frame, double scale)
{
    if (!std::isfinite(scale) || scale <= 0 || !isFiniteRect(frame))
        return std::nullopt;
    const double width = std::round(frame.width() * scale);
    const double height = std::round(scale * frame.height());
    // Written as a negated "all hold" test, so a product that overflowed to infinity is refused
    // too. The upper bound also makes the int conversions below it valid.
    if (!(width >= 2 && height >= 2 && width <= largestSide && height <= largestSide))
        return std::nullopt;
    return QSize(int(width), int(height));
}

/// Fits the whole-number rectangle [x0, x1) × [y0, y1) to a display of `size`; none when less than one pixel of it
/// lies on the display.
std::optional<QRectF> fitted(double x0, double y0, double x1, double y1, QSize size)
{
    // Clipping happens while the values are still doubles, because converting a double beyond the
    // 64-bit range to qint64 is undefined.
    const double left = std::max(x0, 0.0);
    const double top = std::max(y0, 0.0);
    const double right = std::min(x1, double(size.width()));
    const double bottom = std::min(y1, double(size.height()));
    if (!(right - left >= 1 && bottom - top >= 1))
        return std::nullopt;
    const Span x = fitAxis(qint64(left), qint64(right - left), size.width());
    const Span y = fitAxis(qint64(top), qint64(bottom - top), size.height());
    return QRectF(double(x.origin), double(y.origin), double(x.length), double(y.length));
}

} // namespace

std::optional<RecordingTarget> RecordingTarget::wholeDisplay(
    quint32 displayID, const QRectF& displayFrame, double scale)
{
    const auto size = pixelSizeOf(displayFrame, scale);
    if (!size)
        return std::nullopt;
    const auto rect = fitted(0, 0, size->width(), size->height(), *size);
    if (!rect)
        return std::nullopt;
    return RecordingTarget { displayID, displayFrame, scale, *rect };
}

std::optional<RecordingTarget> RecordingTarget::forSelection(
    quint32 displayID, const QRectF& pixelRect, const QRectF& displayFrame, double scale)
{
    const auto size = pixelSizeOf(displayFrame, scale);
    // A rectangle with negative width or height is turned the right way round first, so left and
    // top really are the smaller edges for the rounding below.
    const QRectF selection = pixelRect.normalized();
    if (!size || !isFiniteRect(selection))
        return std::nullopt;
    // The smallest whole-pixel rectangle that holds the selection.
    const auto rect = fitted(std::floor(selection.left()), std::floor(selection.top()),
        std::ceil(selection.left() + selection.width()), std::ceil(selection.top() + selection.height()), *size);
    if (!rect)
        return std::nullopt;
    return RecordingTarget { displayID, displayFrame, scale, *rect };
}

std::optional<RecordingTarget> RecordingTarget::forWindow(const QList<Display>& displays, const QRectF& windowFrame)
{
    const QRectF window = windowFrame.normalized();
    if (!isFiniteRect(window))
        return std::nullopt;
    QList<QRectF> frames;
    for (const Display& display : displays)
        frames.append(display.frame);
    // The centre alone decides the display; parts of the window on other displays are clipped away
    // by fitted().
    const auto index = ScreenGeometry::displayIndex(frames, window.center());
    if (!index)
        return std::nullopt;
    const Display& display = displays.at(*index);
    const auto size = pixelSizeOf(display.frame, display.scale);
    if (!size)
        return std::nullopt;
    const double s = display.scale;
    // Window and display frames are both in global points, so the display's corner is subtracted
    // before scaling. With a display at 1920, scale 2 and a window at 1930.25, the left edge is
    // 10.25 points, or 20.5 pixels, rounded down to 20.
    const double minX = window.left() - display.frame.left();
    const double minY = window.top() - display.frame.top();
    const auto rect = fitted(std::floor(s * minX), std::floor(s * minY), std::ceil(s * (minX + window.width())),
        std::ceil(s * (minY + window.height())), *size);
    if (!rect)
        return std::nullopt;
    return RecordingTarget { display.id, display.frame, display.scale, *rect };
}

bool RecordingTarget::isWholeDisplay() const
{
    // One missing pixel is tolerated because an odd side loses one when made even: a display 1367
    // wide records 1366.
    const QSize display = displayPixelSize();
    return pixelRect.x() == 0 && pixelRect.y() == 0 && display.width() - pixelRect.width() <= 1
        && display.height() - pixelRect.height() <= 1;
}

int RecordingTarget::pixelWidth() const
{
    return int(pixelRect.width());
}

int RecordingTarget::pixelHeight() const
{
    return int(pixelRect.height());
}

QSize RecordingTarget::videoSize(RecordingResolution resolution) const
{
    const double ratio = resolution.cappedScale(scale) / scale;
    // The class does not reduce this display's scale, so the pixel size is used as it is and
    // nothing is ever enlarged.
    if (ratio >= 1)
        return QSize(pixelWidth(), pixelHeight());
    const auto side = [ratio](int n) {
        // Halving, rounding and doubling gives an even side: at scale 2, balanced has a ratio of
        // 2/3, so 2880 becomes 2 * 960 = 1920.
        const int scaled = int(2 * std::round(ratio * n / 2));
        // The cap at `n` is applied last and wins: on a 10-pixel side the minimum of 16 would
        // otherwise enlarge the video. std::clamp would not do here, as its lower bound may not
        // exceed the upper.
        return std::min(std::max(scaled, minimumSide), n);
    };
    return QSize(side(pixelWidth()), side(pixelHeight()));
}

QSize RecordingTarget::displayPixelSize() const
{
    // Uses the same rounding as pixelSizeOf(), which isWholeDisplay() depends on when it compares
    // the two sizes.
    return QSize(int(std::round(displayFrame.width() * scale)), int(std::round(scale * displayFrame.height())));
}

QRectF RecordingTarget::pointRect() const
{
    return QRectF(pixelRect.x() / scale, pixelRect.y() / scale, pixelRect.width() / scale, pixelRect.height() / scale);
}

QRectF RecordingTarget::globalRect() const
{
    return ScreenGeometry::globalRect(pixelRect, displayFrame, scale);
}

bool operator==(const RecordingTarget& a, const RecordingTarget& b)
{
    // QRectF's own == compares approximately, hence the member-by-member test.
    const auto same = [](const QRectF& p, const QRectF& q) {
        return p.x() == q.x() && p.y() == q.y() && p.width() == q.width() && p.height() == q.height();
    };
    return a.displayID == b.displayID && same(a.displayFrame, b.displayFrame) && a.scale == b.scale
        && same(a.pixelRect, b.pixelRect);
}
