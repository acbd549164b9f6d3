/*
 * Checks the arithmetic of selecting an area and of placing the loupe, on plain values without
 * opening a window. A selection takes points, turns them into pixels of the image and keeps an
 * anchor and a pointer; begin sets a press, moveTo, nudge and moveBy change it, and end turns it
 * into a click, an area or nothing. The click and moving states are shared by these calls, so
 * their order matters in the tests. The loupe tests need no such state: they compare results
 * computed from the arguments alone.
 */
#include "OverlayKit/AreaSelection.h"
#include "OverlayKit/LoupeLayout.h"

#include <gtest/gtest.h>

#include <limits>

using DragEnd = AreaSelection::DragEnd;

namespace {

// A 200 × 100 point display at scale 2: a 400 × 200 pixel image.
AreaSelection retina(QPointF at = { 50, 50 })
{
    return AreaSelection(400, 200, 2.0, at);
}

} // namespace

TEST(AreaSelection, PointToPixelRoundsHalvesAwayAndClamps)
{
    // Each axis is converted on its own: a NaN or infinite coordinate becomes 0 while the other
    // keeps its value. Huge finite values clamp to the far edge instead, so 1e18 gives 200 but
    // infinity gives 0.
    struct Case {
        QPointF point;
        PixelPoint expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { { 10.25, 10.75 }, { 21, 22 } }, // 20.5 → 21, 21.5 → 22
        { { 0.2, 0.3 }, { 0, 1 } },
        { { -5, -0.1 }, { 0, 0 } },
        { { 200, 100 }, { 400, 200 } }, // the right and bottom edges are positions too
        { { 1e300, 1e300 }, { 400, 200 } },
        { { nan, 3 }, { 0, 6 } },
        { { 7, inf }, { 14, 0 } },
        { { -inf, 1e18 }, { 0, 200 } },
    };
    const AreaSelection selection = retina();
    for (const Case& c : cases)
        EXPECT_EQ(selection.pixelFor(c.point), c.expected) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(selection.pointFor(21, 22), QPointF(10.5, 11));
}

// The tolerance is inclusive and measured in pixels: 53 points is pixel 106, 6 from the press and
// still a click, while 53.5 is pixel 107 and gives a 7 pixel square. An area needs both width and
// height, so the line to (90, 50), 80 by 0 pixels, yields nothing.
TEST(AreaSelection, ReleaseOutcomes)
{
    // Press at (50, 50) points = pixel (100, 100) on the scale-2 display; tolerance 3 points = 6 pixels.
    struct Case {
        const char* name;
        QPointF release;
        bool comeBack; // leave the tolerance first, then release at `release`
        DragEnd expected;
    };
    const Case cases[] = {
        { "exactly 3 points in x and y is a click", { 53, 53 }, false, DragEnd::click() },
        { "3 points plus a pixel is an area", { 53.5, 53.5 }, false, DragEnd::area({ 100, 100, 7, 7 }) },
        { "returning to the press point gives nothing, not a click", { 50, 50 }, true, DragEnd::nothing() },
        { "a horizontal line gives nothing", { 90, 50 }, false, DragEnd::nothing() },
        { "dragging up-left standardizes", { 20, 40 }, false, DragEnd::area({ 40, 80, 60, 20 }) },
        { "one pixel square is an area", { 50.5, 50.5 }, true, DragEnd::area({ 100, 100, 1, 1 }) },
    };
    for (const Case& c : cases) {
        AreaSelection s = retina();
        s.begin({ 50, 50 });
        // Pixel (160, 160) is 60 away from the press, which ends the click state for good; only
        // then can a release one pixel from the anchor count as an area.
        if (c.comeBack)
            s.moveTo({ 80, 80 });
        s.moveTo(c.release);
        EXPECT_EQ(s.end(), c.expected) << c.name;
        EXPECT_FALSE(s.hasAnchor()) << c.name;
        EXPECT_FALSE(s.isClick || s.isMoving) << c.name;
    }
}

TEST(AreaSelection, ClickStateSticksOnceLeftAndKeyboardStepEndsIt)
{
    AreaSelection s = retina();
    s.begin({ 50, 50 });
    EXPECT_TRUE(s.isClick);
    EXPECT_FALSE(s.rect());
    EXPECT_EQ(s.readoutText(), "100, 100");
    s.nudge(1, 0); // one pixel, well inside the tolerance
    EXPECT_FALSE(s.isClick);
    // A rectangle with no height is still reported during the drag; only end rejects it.
    EXPECT_EQ(s.rect(), QRectF(100, 100, 1, 0));
    EXPECT_EQ(s.end(), DragEnd::nothing());

    s.begin({ 50, 50 });
    s.nudge(1, 1);
    EXPECT_EQ(s.end(), DragEnd::area({ 100, 100, 1, 1 }));
}

// The side is the larger of the two distances, cut to the room left in the drag's direction. From
// (100, 180) to (180, 199) the distances are 80 and 19, but only 20 pixels remain below, so the
// side is 20.
TEST(AreaSelection, SquareConstraint)
{
    struct Case {
        const char* name;
        QPointF press;
        QPointF pointer;
        QRectF expected;
    };
    // Scale 1 on a 400 × 200 image so points are pixels.
    const Case cases[] = {
        { "grows with the larger distance", { 100, 100 }, { 130, 110 }, { 100, 100, 30, 30 } },
        { "10 pixels from the left edge towards the upper left stops at 10", { 10, 100 }, { -500, -500 },
            { 0, 90, 10, 10 } },
        { "limited by the room below", { 100, 180 }, { 180, 199 }, { 100, 180, 20, 20 } },
        { "zero difference counts as positive", { 100, 100 }, { 100, 60 }, { 100, 60, 40, 40 } },
    };
    for (const Case& c : cases) {
        AreaSelection s(400, 200, 1.0, c.press);
        s.keepsSquare = true;
        s.begin(c.press);
        s.moveTo(c.pointer);
        EXPECT_EQ(s.rect(), c.expected) << c.name;
        EXPECT_EQ(s.end(), DragEnd::area(c.expected)) << c.name;
        EXPECT_TRUE(s.keepsSquare) << "the square constraint survives the end of a press";
    }
}

TEST(AreaSelection, MovingTheArea)
{
    AreaSelection s(400, 200, 1.0, { 0, 0 });
    // Space during the click tolerance does nothing, and moving then does nothing either.
    s.begin({ 100, 100 });
    s.setMoving(true);
    EXPECT_FALSE(s.isMoving);
    // Without the moving state the anchor must stay put.
    s.moveBy(10, 10);
    EXPECT_EQ(s.anchor, PixelPoint({ 100, 100 }));

    s.moveTo({ 150, 120 });
    s.setMoving(true);
    ASSERT_TRUE(s.isMoving);
    s.moveTo({ 160, 125 }); // follows the pointer: the area moves by (10, 5)
    EXPECT_EQ(s.rect(), QRectF(110, 105, 50, 20));

    // An area that touches the right edge ignores any positive dx; the pointer moves by the clamped amount.
    s.moveBy(1000, -3);
    EXPECT_EQ(s.rect(), QRectF(350, 102, 50, 20));
    EXPECT_EQ(s.pointer, PixelPoint({ 400, 122 }));
    s.moveBy(50, 0);
    EXPECT_EQ(s.rect(), QRectF(350, 102, 50, 20));
    // While moving, a keyboard step shifts anchor and pointer together, so the size stays 50 by
    // 20.
    s.nudge(-10, 0);
    EXPECT_EQ(s.rect(), QRectF(340, 102, 50, 20));
    s.setMoving(false);
    s.nudge(-10, 0); // now the pointer alone
    EXPECT_EQ(s.rect(), QRectF(340, 102, 40, 20));
}

TEST(AreaSelection, EndOnIdleAndReadout)
{
    AreaSelection s(400, 200, 1.0, { 400, 7 });
    s.keepsSquare = true;
    EXPECT_EQ(s.end(), DragEnd::nothing());
    EXPECT_TRUE(s.keepsSquare);
    EXPECT_EQ(s.readoutText(), "400, 7"); // may equal the width at the right edge
    s.keepsSquare = false;
    s.begin({ 10, 10 });
    s.nudge(1, 1);
    EXPECT_EQ(s.readoutText(), QString("1 \u00D7 1"));
    // The pointer clamps to (400, 200), and the anchor at (10, 10) leaves 390 by 190.
    s.moveTo({ 650, 490 });
    EXPECT_EQ(s.readoutText(), QString("390 \u00D7 190"));
    EXPECT_EQ(PixelPoint({ 12, 40 }).text(), "(12, 40)");
}

TEST(LoupeLayout, SourceAndPlacement)
{
    const LoupeLayout loupe = LoupeLayout::standard();
    EXPECT_EQ(loupe.side(), 128.0);

    struct SourceCase {
        const char* name;
        std::int64_t px, py;
        LoupeLayout::Source expected;
    };
    const double w = 400, h = 200;
    // The loupe shows 16 pixels across 128 points, 8 points each. At a corner the part beyond the
    // image is cut from both rectangles, so at (0, 0) pixels 0 to 8 fill the loupe from 64 to 128.
    // Source rectangles are fractions of the image size.
    const SourceCase sources[] = {
        { "top-left corner: one quarter", 0, 0, { { 64, 64, 64, 64 }, { 0, 0, 8 / w, 8 / h } } },
        { "inside", 100, 50, { { 0, 0, 128, 128 }, { 92 / w, 42 / h, 16 / w, 16 / h } } },
        { "bottom-right corner", 400, 200, { { 0, 0, 64, 64 }, { 392 / w, 192 / h, 8 / w, 8 / h } } },
        { "outside", 900, 900, {} },
    };
    for (const SourceCase& c : sources)
        EXPECT_EQ(loupe.source(c.px, c.py, 400, 200), c.expected) << c.name;

    struct PlaceCase {
        const char* name;
        QPointF pointer;
        QPointF expected;
    };
    // The gap is 20 on either side. At x 851 the right end would be 851 + 20 + 100 = 971, past
    // 970, so the box flips to 851 - 20 - 100 = 731.
    const PlaceCase places[] = {
        { "below and right", { 100, 100 }, { 120, 120 } },
        { "exactly fits", { 850, 530 }, { 870, 550 } },
        { "flips near the right and bottom", { 851, 581 }, { 731, 511 } },
        { "never below 0", { 10, 10 }, { 30, 30 } },
    };
    for (const PlaceCase& c : places)
        EXPECT_EQ(LoupeLayout::place({ 100, 50 }, c.pointer, 20, { 970, 620 }), c.expected) << c.name;
    // Neither side has room here: flipping gives 50 - 120 = -70 and 40 - 70 = -30, and both are
    // raised to 0.
    EXPECT_EQ(LoupeLayout::place({ 100, 50 }, { 50, 40 }, 20, { 120, 60 }), QPointF(0, 0));
}
