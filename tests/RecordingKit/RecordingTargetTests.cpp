/*
 * Checks the geometry that turns a selection, a whole display or a window into the pixel rectangle
 * to record, and that rectangle into a video size. The builders forSelection, wholeDisplay and
 * forWindow return an empty optional when no usable rectangle remains. Otherwise pixelRect has
 * whole, even sides and is measured from the corner of its own display. videoSize() then works
 * from that rectangle, the display's scale and the resolution class.
 */
#include "RecordingKit/RecordingTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Spells a rectangle out as x, y, width and height for the failure messages.
std::string text(const QRectF& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", "
        + std::to_string(r.height()) + ")";
}

// A large display: 2000 × 1200 points at scale 1.
const QRectF large(0, 0, 2000, 1200);

} // namespace

// Runs at scale 1, where points and pixels are the same. The selection is given in pixels and the
// display frame in points, which matters once the scale differs.
TEST(RecordingTarget, ASelectionIsMadeWholeEvenAtLeastSixteenAndInsideTheDisplay)
{
    struct Case {
        const char* name;
        QRectF selection;
        QRectF display;
        std::optional<QRectF> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A 9 pixel side from 100 to 109 gains 3 before and 4 after, giving 97 to 113. The span 10.5
    // to 40.6 widens to 10 to 41, and its 31 pixels become 32. At the right edge, 899 to 1000 is
    // odd and has no room to the right, so it starts at 898. On a 7 pixel display the minimum
    // drops from 16 to 6, the largest even size that fits, and 3 to 5 grows to 1 to 7.
    const Case cases[] = {
        { "9 × 9 grows about its centre", { 100, 100, 9, 9 }, large, QRectF(97, 97, 16, 16) },
        { "9 × 9 at the corner cannot go below 0", { 0, 0, 9, 9 }, large, QRectF(0, 0, 16, 16) },
        { "odd width at the right edge grows and moves left", { 899, 10, 101, 40 }, { 0, 0, 1000, 500 },
            QRectF(898, 10, 102, 40) },
        { "odd width fills an even display", { 1, 0, 999, 40 }, { 0, 0, 1000, 500 }, QRectF(0, 0, 1000, 40) },
        { "0.4 wide becomes 1, then 16", { 100.3, 100, 0.4, 20 }, large, QRectF(93, 100, 16, 20) },
        { "fractions are rounded outwards", { 10.5, 20.25, 30.1, 40.9 }, large, QRectF(10, 20, 32, 42) },
        { "negative sizes are turned round", { 60, 60, -40, -40 }, large, QRectF(20, 20, 40, 40) },
        { "partly off the display is clipped", { -50, 1100, 200, 300 }, large, QRectF(0, 1100, 150, 100) },
        { "wider than the display is cut to it", { -10, 0, 3000, 50 }, large, QRectF(0, 0, 2000, 50) },
        { "on a display narrower than 16 its even width is the least", { 3, 3, 2, 2 }, { 0, 0, 7, 7 },
            QRectF(1, 1, 6, 6) },
        { "entirely off the display", { 2100, 10, 50, 50 }, large, std::nullopt },
        { "touching the edge only", { 2000, 10, 50, 50 }, large, std::nullopt },
        { "no width at a whole pixel", { 10, 10, 0, 50 }, large, std::nullopt },
        { "not a number", { nan, 10, 10, 10 }, large, std::nullopt },
        // A display under 2 pixels a side has no even rectangle to record.
        { "a display one pixel wide", { 0, 0, 1, 1 }, { 0, 0, 1, 100 }, std::nullopt },
        { "a display of no size", { 0, 0, 1, 1 }, { 0, 0, 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases) {
        const auto target = RecordingTarget::forSelection(7, c.selection, c.display, 1);
        // Stops here on a mismatch, so the expected rectangle is only dereferenced when there is
        // one.
        ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.name;
        if (target) {
            EXPECT_EQ(target->pixelRect, *c.expected) << c.name << ": " << text(target->pixelRect);
            EXPECT_EQ(target->displayID, 7u);
        }
    }
}

TEST(RecordingTarget, AWholeDisplayDropsAnOddRowAndStillCountsAsWhole)
{
    // 982.5 points at scale 2 are 1965 pixels. Video sides must be even, so one row goes and 1964
    // remain, which is 982 points.
    const auto target = RecordingTarget::wholeDisplay(3, QRectF(0, 0, 1512, 982.5), 2);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->displayPixelSize(), QSize(3024, 1965));
    EXPECT_EQ(target->pixelRect, QRectF(0, 0, 3024, 1964));
    EXPECT_TRUE(target->isWholeDisplay());
    EXPECT_EQ(target->pointRect(), QRectF(0, 0, 1512, 982));

    // 3000 of the 3024 pixel columns are not the whole display, although the height is the full
    // even height.
    const auto area = RecordingTarget::forSelection(3, QRectF(0, 0, 3000, 1964), QRectF(0, 0, 1512, 982.5), 2);
    EXPECT_FALSE(area->isWholeDisplay());
    // Reaches the right edge but starts at column 2, so it isn't whole either.
    EXPECT_FALSE(RecordingTarget::forSelection(3, QRectF(2, 0, 3022, 1964), QRectF(0, 0, 1512, 982.5), 2)->isWholeDisplay());
    EXPECT_FALSE(RecordingTarget::wholeDisplay(3, QRectF(0, 0, 1, 600), 1));
    // A scale of 0 leaves no pixels to record, just as the single pixel column above leaves no
    // even width.
    EXPECT_FALSE(RecordingTarget::wholeDisplay(3, QRectF(0, 0, 800, 600), 0));
}

TEST(RecordingTarget, AWindowIsRecordedOnTheDisplayOfItsCentreRoundedOutwards)
{
    // The frames lie side by side in one global space of points, meeting at x = 1440, and each
    // display has its own scale.
    const QList<RecordingTarget::Display> displays {
        { 1, QRectF(0, 0, 1440, 900), 2 },
        { 2, QRectF(1440, 0, 1920, 1080), 1 },
    };
    struct Case {
        const char* name;
        QRectF window;
        quint32 display;
        std::optional<QRectF> pixels;
    };
    // At scale 2, x runs from 200.5 to 801.5 and is rounded outwards to 200 and 802, hence 602
    // wide. The window from 1400 to 1800 has its centre at 1600, so the second display wins and
    // only its local 0 to 360 is kept. In the third row the window ends at 1300 but the display at
    // 1080, which leaves 80 rows.
    const Case cases[] = {
        { "on the Retina display", { 100.25, 50.5, 300.5, 200 }, 1, QRectF(200, 101, 602, 400) },
        { "centre on the second display, clipped to it", { 1400, 100, 400, 300 }, 2, QRectF(0, 100, 360, 300) },
        { "centre below every display: the nearest", { 1500, 1000, 200, 300 }, 2, QRectF(60, 1000, 200, 80) },
        { "nearest display holds none of it", { 3000, 2000, 100, 100 }, 2, std::nullopt },
    };
    for (const Case& c : cases) {
        const auto target = RecordingTarget::forWindow(displays, c.window);
        ASSERT_EQ(target.has_value(), c.pixels.has_value()) << c.name;
        if (target) {
            EXPECT_EQ(target->displayID, c.display) << c.name;
            EXPECT_EQ(target->pixelRect, *c.pixels) << c.name << ": " << text(target->pixelRect);
        }
    }
    EXPECT_FALSE(RecordingTarget::forWindow({}, QRectF(0, 0, 100, 100)));

    const auto second = RecordingTarget::forWindow(displays, QRectF(1500, 100, 200, 100));
    // The way back adds the display's origin again: local 60 plus 1440 is 1500.
    EXPECT_EQ(second->globalRect(), QRectF(1500, 100, 200, 100));
}

TEST(RecordingTarget, TheVideoSizeFollowsTheResolutionClass)
{
    struct Case {
        QSizeF pixels;
        double scale;
        RecordingResolution resolution;
        QSize video;
    };
    // Balanced lowers scale 2 to 4/3, so 1964 becomes 1309.33 and goes to the nearest even number,
    // 1310. At scale 1.5, 1000 becomes 888.89 and so 888. A side of 20 would shrink to 13.33 but
    // is held at 16, while its partner 40 becomes 26.
    const Case cases[] = {
        { { 3024, 1964 }, 2, RecordingResolution::sharp, { 3024, 1964 } },
        { { 3024, 1964 }, 2, RecordingResolution::balanced, { 2016, 1310 } },
        { { 3024, 1964 }, 2, RecordingResolution::light, { 1512, 982 } },
        { { 1920, 1080 }, 1, RecordingResolution::balanced, { 1920, 1080 } },
        { { 1920, 1080 }, 1, RecordingResolution::light, { 1920, 1080 } },
        { { 20, 40 }, 2, RecordingResolution::balanced, { 16, 26 } },
        { { 20, 40 }, 2, RecordingResolution::light, { 16, 20 } },
        { { 16, 16 }, 3, RecordingResolution::light, { 16, 16 } },
        { { 1000, 600 }, 1.25, RecordingResolution::balanced, { 1000, 600 } },
        { { 1000, 600 }, 1.5, RecordingResolution::balanced, { 888, 534 } },
    };
    for (const Case& c : cases) {
        // Built directly and not through a builder, so no clipping or rounding alters the pixel
        // size under test.
        const RecordingTarget target { 1, QRectF(0, 0, 4000, 4000), c.scale, QRectF(QPointF(0, 0), c.pixels) };
        EXPECT_EQ(target.videoSize(c.resolution), c.video)
            << c.pixels.width() << "x" << c.pixels.height() << " at " << c.scale << " " << c.resolution.rawValue().toStdString();
    }
    EXPECT_EQ(RecordingResolution(RecordingResolution::balanced).cappedScale(2), 4.0 / 3.0);
    EXPECT_EQ(RecordingResolution(RecordingResolution::balanced).cappedScale(1.25), 1.25);
    EXPECT_EQ(RecordingResolution(RecordingResolution::sharp).cappedScale(3), 3);
}
