/*
 * Checks the arithmetic between points, pixels and displays, and the errors a capture can end
 * with. Rectangles are turned into pixels of one display and back, a point is matched to a
 * display, and a captured image is cropped by the same rules. The error test converts thrown
 * exceptions into CaptureError values. The last test covers the layer beneath, where native
 * monitor positions become global ones measured from the main display.
 */
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/ScreenGeometry.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Screen/ScreenError.h"

#include <gtest/gtest.h>

namespace {

// A rectangle in global points, the display's frame in the same space and its pixels per point. An
// empty expectation means that no pixel is left.
struct PixelCase {
    const char* name;
    QRectF rect;
    QRectF frame;
    double scale;
    std::optional<QRect> expected;
};

} // namespace

TEST(ScreenGeometry, PixelRectRoundsEdgesAndClips)
{
    const QRectF display(0, 0, 100, 50);
    // Edges are rounded, not sizes. In the first case the left edge is 10.25 * 2 = 20.5, so 21,
    // and the right one is 20.25 * 2 = 40.5, so 41, which gives a width of 20. In the last case
    // the frame's origin comes off first: -10.5 + 20 = 9.5 rounds to 10, while rounding -10.5 to
    // -11 first would give 9.
    const QList<PixelCase> cases = {
        { "halves round away from zero at scale 2", QRectF(10.25, 0, 10, 5), display, 2, QRect(21, 0, 20, 10) },
        { "edges that meet in one column give none", QRectF(10.0, 0, 0.2, 10), display, 1, std::nullopt },
        { "reaching past the edge is clipped", QRectF(90, 40, 30, 30), display, 1, QRect(90, 40, 10, 10) },
        { "entirely outside gives none", QRectF(200, 0, 10, 10), display, 1, std::nullopt },
        { "dragged right to left = standardized", QRectF(30, 20, -20, -10), display, 1, QRect(10, 10, 20, 10) },
        { "made local to a display right of main", QRectF(110, 5, 10, 10), QRectF(100, 0, 100, 50), 1,
            QRect(10, 5, 10, 10) },
        { "negative halves round away from zero", QRectF(-10.5, 0, 20, 10), QRectF(-20, 0, 100, 50), 1,
            QRect(10, 0, 20, 10) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The display's size in pixels is the limit for clipping: 100 x 50 points at scale 2 make
        // 200 x 100.
        const QSize pixels = (c.frame.size() * c.scale).toSize();
        EXPECT_EQ(ScreenGeometry::pixelRect(c.rect, c.frame, c.scale, pixels.width(), pixels.height()), c.expected);
    }
}

TEST(ScreenGeometry, DisplayIndexPrefersContainingThenNearestThenFirst)
{
    // Two side by side, a shorter one below-right leaves a gap under the first.
    const QList<QRectF> frames = { QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 200), QRectF(-100, 0, 100, 100) };
    struct Case {
        const char* name;
        QPointF point;
        std::optional<int> expected;
    };
    // In the gap, (60, 150) is 50 below the first display but 40 left of the second, so the second
    // wins. (0, 150) is 50 below both the first and the third, and the earlier one is taken.
    const QList<Case> cases = {
        { "inside the first", QPointF(50, 50), 0 },
        { "shared edge belongs to the right", QPointF(100, 50), 1 },
        { "bottom edge is outside, yet nearest", QPointF(50, 100), 0 },
        { "gap: nearest display", QPointF(60, 150), 1 },
        { "equal distance: first listed", QPointF(0, 150), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenGeometry::displayIndex(frames, c.point), c.expected);
    }
    EXPECT_EQ(ScreenGeometry::displayIndex({}, QPointF()), std::nullopt);
    // Right and bottom edges are outside, unlike in QRectF::contains. Displays that touch
    // therefore don't both claim the points of their shared edge.
    EXPECT_FALSE(ScreenGeometry::contains(frames[0], QPointF(50, 100)));
    EXPECT_FALSE(ScreenGeometry::contains(frames[0], QPointF(100, 50)));
}

TEST(ScreenGeometry, FlipAndGlobalRectRoundTrip)
{
    // The new y is height minus y minus the rectangle's height: 900 - 0 - 50 = 850. Doing it twice
    // gives the start again, 900 - 850 - 50 = 0.
    EXPECT_EQ(ScreenGeometry::flip(QRectF(0, 0, 100, 50), 900), QRectF(0, 850, 100, 50));
    EXPECT_EQ(ScreenGeometry::flip(QRectF(0, 850, 100, 50), 900), QRectF(0, 0, 100, 50));

    const QRectF frame(0, 0, 100, 50);
    const auto pixels = ScreenGeometry::pixelRect(QRectF(10.25, 0, 10, 5), frame, 2, 200, 100);
    ASSERT_TRUE(pixels);
    // Converting back keeps the rounding: pixel 21 at scale 2 is 10.5, not the 10.25 it came from.
    EXPECT_EQ(ScreenGeometry::globalRect(*pixels, frame, 2), QRectF(10.5, 0, 10, 5));
}

TEST(DisplayCapture, CroppedCutsTheSamePixels)
{
    // Each pixel gets its own colour, so a crop that is off by one row or column can't match by
    // chance.
    QImage image(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 60, 7));
    const DisplayCapture capture { 5, QRectF(100, 0, 4, 2), 2.0, image };

    // Turned the right way round, the rectangle is 2 x 1 points at (101, 0). Less the display's x
    // of 100 and times 2, it starts at pixel (2, 0) and is 4 x 2 pixels.
    const auto crop = capture.cropped(QRectF(103, 1, -2, -1)); // dragged backwards: pixels (2,0)-(6,2)
    ASSERT_TRUE(crop);
    ASSERT_EQ(crop->size(), QSize(4, 2));
    EXPECT_EQ(crop->pixel(0, 0), image.pixel(2, 0));
    EXPECT_EQ(crop->pixel(3, 1), image.pixel(5, 1));
    EXPECT_FALSE(capture.cropped(QRectF(0, 0, 50, 50)));
}

TEST(CaptureError, ConversionAndEquality)
{
    // The parameter is generic so that the exception keeps its own type inside the pointer, which
    // the conversion has to tell apart.
    auto convert = [](auto error) { return CaptureError::from(std::make_exception_ptr(error)); };
    EXPECT_EQ(convert(CaptureError::noDisplays()), CaptureError::noDisplays());
    // This one code of the stream domain becomes a missing permission. Code 7 of the same domain
    // stays a system error, and so does the X11 error with its domain and code.
    EXPECT_EQ(convert(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::userDeclined)),
        CaptureError::permissionDenied());
    EXPECT_EQ(convert(Screen::ScreenError(Screen::ScreenError::x11Domain, 8)),
        CaptureError::system(Screen::ScreenError::x11Domain, 8));
    EXPECT_EQ(convert(Screen::ScreenError(Screen::ScreenError::streamDomain, 7)).kind(), CaptureError::Case::system);
    EXPECT_NE(CaptureError::system("a", 1), CaptureError::system("a", 2));
    EXPECT_NE(CaptureError::system("a", 1), CaptureError::system("b", 1));
    EXPECT_EQ(convert(std::runtime_error("x")).kind(), CaptureError::Case::system);
}

TEST(DesktopMapping, MainDisplayIsTheOriginOfGlobalSpace)
{
    // The primary monitor sits right of a secondary one at the root's origin.
    const QList<Screen::Monitor> monitors = {
        { 10, QRect(0, 0, 800, 600), false, "left" },
        { 11, QRect(800, 0, 1920, 1080), true, "main" },
    };
    const auto mapping = Screen::DesktopMapping::from(monitors, 1.0);
    // The main monitor's corner becomes (0, 0), so the left one starts at 0 - 800 = -800.
    EXPECT_EQ(mapping.mainOrigin, QPoint(800, 0));
    EXPECT_EQ(mapping.toGlobal(monitors[0].nativeRect), QRectF(-800, 0, 800, 600));
    EXPECT_EQ(mapping.toNative(QRectF(-800, 0, 800, 600)), monitors[0].nativeRect);

    const auto doubled = Screen::DesktopMapping::from(monitors, 2.0);
    EXPECT_EQ(doubled.toGlobal(monitors[1].nativeRect), QRectF(0, 0, 960, 540));
    // The edges are scaled and rounded, then moved by the main origin: 10.25 * 2 = 20.5 gives 21,
    // plus 800 is 821.
    EXPECT_EQ(doubled.toNative(QRectF(10.25, 0, 10, 5)), QRect(821, 0, 20, 10));

    // With no monitor marked as primary, the one at (0, 0) is expected although it is listed
    // second.
    EXPECT_EQ(Screen::mainMonitor({ { 1, QRect(5, 5, 10, 10), false, "" }, { 2, QRect(0, 0, 5, 5), false, "" } })
                  ->displayID,
        2u);
}
