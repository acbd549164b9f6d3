/*
 * Checks the pure geometry behind a pin: where it opens, how far it zooms, how it is kept on a
 * screen, and how a window's shadow border is measured in a captured image. Most checks are tables
 * of inputs and expected rectangles, with a trace naming the row that fails. Rectangles have y
 * running up, so the upper edge is y + height; the images in the shadow tests have y running down,
 * as QImage does.
 */
#include "PinKit/PinGeometry.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace PinGeometry;

namespace {

// Compares part by part, so a failure tells which coordinate is off, and allows the few units of
// rounding that EXPECT_DOUBLE_EQ accepts.
void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

// The area pins may use in these tests. Its 75 % mark is 750 wide and 600 high, which is where an
// image starts to count as large.
const QRectF visible(0, 0, 1000, 800);

} // namespace

TEST(PinGeometry, InitialFrameTable)
{
    struct Case {
        const char* name;
        QSizeF size;
        std::optional<QRectF> source;
        QPointF point;
        QRectF frame;
        double zoom;
    };
    // A large image is scaled to half the visible area, so 1500 × 1200 gets 500 / 1500 = 1/3. A
    // small one is centred on the point: 750 × 100 at (500, 400) starts at 500 − 375 = 125 and 400
    // − 50 = 350. The last two rows share a raw origin of (-40, 780); with a source frame it is
    // kept, without one it is clamped to (0, 750).
    const Case cases[] = {
        { "empty image", QSizeF(0, 10), std::nullopt, QPointF(5, 6), QRectF(5, 6, 0, 0), 1 },
        { "exactly 75 % wide is not shrunk", QSizeF(750, 100), std::nullopt, QPointF(500, 400),
            QRectF(125, 350, 750, 100), 1 },
        { "as large as the visible frame fits half", QSizeF(1000, 800), std::nullopt, QPointF(500, 400),
            QRectF(250, 200, 500, 400), 0.5 },
        { "1.5 times as large gets a third", QSizeF(1500, 1200), std::nullopt, QPointF(500, 400),
            QRectF(250, 200, 500, 400), 1.0 / 3 },
        { "large with a source frame is centred on the visible frame", QSizeF(1000, 800),
            QRectF(-300, -300, 1000, 800), QPointF(0, 0), QRectF(250, 200, 500, 400), 0.5 },
        { "small with a source frame keeps its origin, even off screen", QSizeF(100, 50), QRectF(-40, 780, 100, 50),
            QPointF(10, 805), QRectF(-40, 780, 100, 50), 1 },
        { "small without a source frame is pushed inside", QSizeF(100, 50), std::nullopt, QPointF(10, 805),
            QRectF(0, 750, 100, 50), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement placement = initialFrame(c.size, c.source, c.point, visible);
        expectRect(placement.frame, c.frame);
        EXPECT_NEAR(placement.zoom, c.zoom, 1e-12);
    }
    // One point wider than 75 % is large.
    EXPECT_LT(initialFrame(QSizeF(751, 100), std::nullopt, QPointF(500, 400), visible).zoom, 1);
}

TEST(PinGeometry, ZoomLimits)
{
    struct Case {
        double proposed;
        QSizeF size;
        double current;
        double expected;
    };
    // The floor is the zoom that leaves 24 points, held between 0.25 and 1: a width of 48 gives
    // 0.5, 2000 gives 0.25, and 20 gives 1 because 24 / 20 exceeds it. The ceiling is 4. A current
    // zoom already outside the range widens it, so a pin at 5 may stay at 5 but not grow, and one
    // at 0.1 does not jump up to 0.25.
    const Case cases[] = {
        { 0.01, QSizeF(48, 10), 1, 0.5 },
        { 0.01, QSizeF(2000, 10), 1, 0.25 },
        { 0.01, QSizeF(20, 10), 1, 1 },
        { 0.01, QSizeF(0, 0), 1, 0.25 },
        { 9, QSizeF(100, 100), 1, 4 },
        { 5, QSizeF(100, 100), 5, 5 },
        { 9, QSizeF(100, 100), 5, 5 },
        { 0.1, QSizeF(100, 100), 0.1, 0.1 },
        { 0.01, QSizeF(100, 100), 0.1, 0.1 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(clampedZoom(c.proposed, c.size, c.current), c.expected)
            << c.proposed << " " << c.size.width() << " " << c.current;
}

TEST(PinGeometry, ZoomedFrameAndClamping)
{
    const QRectF frame(100, 100, 200, 100);
    // The centre stays under the pointer; without an anchor the top-left corner stays.
    EXPECT_EQ(zoomedFrame(QPointF(200, 150), frame, QSizeF(200, 100), 2).center(), frame.center());
    // Half size is 100 × 50. The upper edge has to stay at 100 + 100 = 200, so y becomes 200 − 50
    // = 150 while x stays at 100.
    expectRect(zoomedFrame(std::nullopt, frame, QSizeF(200, 100), 0.5), QRectF(100, 150, 100, 50));

    // Larger than the area on x: centred there, clamped on y.
    expectRect(clamped(QRectF(-50, 900, 1200, 100), visible), QRectF(-100, 700, 1200, 100));
    expectRect(clamped(QRectF(-50, -20, 100, 100), visible), QRectF(0, 0, 100, 100));
}

TEST(PinGeometry, OnScreenFrameTable)
{
    // Two screens side by side, the second one 200 points lower. The fallback leaves out a strip
    // of 40 at the bottom, so its centre (500, 420) differs from the first screen's.
    const std::vector<QRectF> screens { QRectF(0, 0, 1000, 800), QRectF(1000, 0, 800, 600) };
    const QRectF fallback(0, 40, 1000, 760);
    struct Case {
        const char* name;
        QRectF frame;
        bool stays;
    };
    // A frame stays if one single screen shows at least 40 × 40 of it, or its whole extent where
    // it is narrower than 40. The parts on two screens are not added up: 961 to 1039 puts 39 on
    // each and fails. The 20-point pin passes when it is wholly inside and fails with 10 showing.
    const Case cases[] = {
        { "40 × 40 on the first screen", QRectF(960, 760, 300, 300), true },
        { "39 wide on each screen", QRectF(961, 100, 78, 100), false },
        { "39 wide on a screen, off the other", QRectF(-261, 100, 300, 100), false },
        { "narrow pin wholly on a screen", QRectF(10, 10, 20, 20), true },
        { "narrow pin half off", QRectF(-10, 10, 20, 20), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF result = onScreenFrame(c.frame, screens, fallback);
        if (c.stays)
            expectRect(result, c.frame);
        else
            EXPECT_EQ(result.center(), fallback.center());
    }
}

namespace {

// A window of `content` points drawn opaque inside a shadow border whose alpha rises by `step` per pixel.
QImage shadowedWindow(QSize pixels, QRect content, int step)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            // QRect::right() and bottom() name the last pixel inside, so the distance is 0
            // throughout the content and 1 on the first pixel outside.
            const int dx = std::max({ content.left() - x, x - content.right(), 0 });
            const int dy = std::max({ content.top() - y, y - content.bottom(), 0 });
            // The larger distance counts, which makes the border a set of nested rectangles. A
            // step of 255 is transparent right outside the content, a hard edge; a step of 40
            // fades 215, 175, 135 and so on.
            const int alpha = std::max(0, 255 - step * std::max(dx, dy));
            image.setPixelColor(x, y, QColor(0, 0, 0, alpha));
        }
    }
    return image;
}

} // namespace

TEST(PinGeometry, WindowShadowInsets)
{
    QImage same(100, 80, QImage::Format_ARGB32_Premultiplied);
    same.fill(Qt::white);
    // An image exactly as large as the window has no border to look for, so an opaque one gives
    // zero insets, not a failure.
    EXPECT_EQ(windowShadowInsets(same, QSizeF(100, 80), 1), std::pair(0.0, 0.0));
    EXPECT_EQ(windowShadowInsets(same, QSizeF(101, 80), 1), std::nullopt);
    EXPECT_EQ(windowShadowInsets(same, QSizeF(100, 80), 0), std::nullopt);

    // A 20-pixel border at 2× holding a window of 80 × 60 points, its top edge nearer than its bottom.
    const QImage sharp = shadowedWindow(QSize(200, 160), QRect(20, 14, 160, 120), 255);
    // The border is 20 pixels on the left and 14 at the top, which at 2× gives 10 and 7 points. At
    // the bottom it is 160 − 14 − 120 = 26 pixels, so halving the spare height would give 10 for
    // the top and be wrong; the edge has to be found in the alpha.
    const auto insets = windowShadowInsets(sharp, QSizeF(80, 60), 2);
    ASSERT_TRUE(insets);
    EXPECT_DOUBLE_EQ(insets->first, 10);
    EXPECT_DOUBLE_EQ(insets->second, 7);

    // A soft shadow rising by less than 64 per pixel has no edge; neither has an opaque image.
    EXPECT_EQ(windowShadowInsets(shadowedWindow(QSize(200, 160), QRect(20, 14, 160, 120), 40), QSizeF(80, 60), 2),
        std::nullopt);
    // Same pixel size, window size and scale as the sharp image above, so the missing edge is the
    // one reason for the different result.
    QImage opaque(200, 160, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(Qt::black);
    EXPECT_EQ(windowShadowInsets(opaque, QSizeF(80, 60), 2), std::nullopt);
}

TEST(PinGeometry, EdgeIndexKeepsTheFirstLargestRise)
{
    // The index is that of the sample after the rise. Samples 1 and 3 both rise by 100 and the
    // earlier one wins; a limit beyond the end of the list is allowed.
    EXPECT_EQ(edgeIndex({ 0, 100, 0, 100 }, 5), 1);
    EXPECT_EQ(edgeIndex({ 0, 10, 80, 255 }, 1), std::nullopt); // only two samples looked at: rise 10
    // A single sample has no neighbour to rise from.
    EXPECT_EQ(edgeIndex({ 0 }, 5), std::nullopt);
}
