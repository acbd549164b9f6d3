/*
 * Checks how a selection, a window or a whole display becomes an area of whole pixels on one
 * display. Selections and windows are scaled, widened outward to whole pixels and clipped to the
 * display, and what is left must be at least 32 pixels wide and high. A window belongs to the
 * display that holds its centre. The resulting rectangle counts from that display's own corner,
 * and pointRect leads back to the desktop's points.
 */
#include "ScrollingKit/ScrollingArea.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this through the argument's namespace, so it has to stay outside the unnamed
// namespace below.
void PrintTo(const ScrollingArea& area, std::ostream* out)
{
    const QRectF& r = area.pixelRect;
    *out << "display " << area.displayID << " pixels (" << r.x() << ", " << r.y() << ", " << r.width() << ", "
         << r.height() << ")";
}

namespace {

const QRectF display(0, 0, 1000, 800);

std::optional<QRectF> pixels(const std::optional<ScrollingArea>& area)
{
    return area ? std::optional(area->pixelRect) : std::nullopt;
}

} // namespace

TEST(ScrollingArea, FromASelection)
{
    struct Case {
        const char* name;
        QRectF selected;
        std::optional<QRectF> expected;
    };
    // The size is measured last. From 10.5 to 42 widens to 10 to 42, so 31.5 passes as 32, and the
    // clipped selection counts with the 1000 - 950 = 50 columns that remain.
    const Case cases[] = {
        { "31.5 wide on half pixels widens to 32", QRectF(10.5, 20, 31.5, 100), QRectF(10, 20, 32, 100) },
        { "exactly 31 wide", QRectF(10, 20, 31, 100), std::nullopt },
        { "exactly 32 high", QRectF(10, 20, 100, 32), QRectF(10, 20, 100, 32) },
        { "past the edge is clipped", QRectF(950, 700, 100, 200), QRectF(950, 700, 50, 100) },
        { "wholly outside", QRectF(1200, 0, 100, 100), std::nullopt },
        { "touching the edge from outside", QRectF(1000, 0, 100, 100), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixels(ScrollingArea::forSelection(7, c.selected, display, 1)), c.expected);
    }
    const auto area = ScrollingArea::forSelection(7, QRectF(10.5, 20, 31.5, 100), display, 1);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->displayID, 7u);
    EXPECT_EQ(area->pixelWidth(), 32);
    EXPECT_EQ(area->pixelHeight(), 100);
}

TEST(ScrollingArea, FromAWindow)
{
    // Both displays touch x = 1000, which belongs to the right one.
    const QList<ScrollingArea::Display> sideBySide = { { 1, display, 1 }, { 2, QRectF(1000, 0, 1000, 800), 1 } };
    const QList<ScrollingArea::Display> retina = { { 3, QRectF(0, 0, 1440, 900), 2 } };
    struct Case {
        const char* name;
        QList<ScrollingArea::Display> displays;
        QRectF window;
        std::optional<quint32> displayID;
        std::optional<QRectF> expected;
    };
    // At 2x the window runs from 20.5 to 220.5 and widens to 20 to 221, 201 pixels. The window at
    // 975 has its centre at 1000, so it goes to the right display, where 25 columns are too few;
    // the left one is not tried instead.
    const Case cases[] = {
        { "2x: 10.25 starts at pixel 20, 110.25 ends at 221", retina, QRectF(10.25, 20, 100, 50), 3,
            QRectF(20, 40, 201, 100) },
        { "centre on the shared edge: the display on the right", sideBySide, QRectF(900, 100, 200, 100), 2,
            QRectF(0, 100, 100, 100) },
        { "centre left of the edge", sideBySide, QRectF(899, 100, 200, 100), 1, QRectF(899, 100, 101, 100) },
        { "too little on the display holding the centre", sideBySide, QRectF(975, 100, 50, 300), std::nullopt,
            std::nullopt },
        { "centre on no display", sideBySide, QRectF(100, 900, 200, 100), std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto area = ScrollingArea::forWindow(c.displays, c.window);
        EXPECT_EQ(pixels(area), c.expected);
        // The two displays are the same size and areas count from their own corner, so the
        // rectangle alone would not tell which display was chosen.
        EXPECT_EQ(area ? std::optional(area->displayID) : std::nullopt, c.displayID);
    }
}

TEST(ScrollingArea, WholeDisplayPointsAndEquality)
{
    EXPECT_EQ(ScrollingArea::wholeDisplay(4, QRectF(0, 0, 1440, 900), 1.5).pixelRect, QRectF(0, 0, 2160, 1350));
    // 683.25 × 2 = 1366.5 becomes 1367; rounding halves to even would give 1366.
    EXPECT_EQ(ScrollingArea::wholeDisplay(4, QRectF(0, 0, 683.25, 20), 2).pixelRect, QRectF(0, 0, 1367, 40))
        << "halves round away from zero, and a small display is never refused";

    // The pixels are halved and moved to the display's corner: -1440 + 200 / 2 = -1340 across, 0 +
    // 100 / 2 = 50 down.
    const ScrollingArea left { 5, QRectF(-1440, 0, 1440, 900), 2, QRectF(200, 100, 800, 600) };
    EXPECT_EQ(left.pointRect(), QRectF(-1340, 50, 400, 300));

    ScrollingArea nudged = left;
    EXPECT_EQ(nudged, left);
    // QRectF's own == allows a relative error of about 1e-12 and would call these equal: 1e-9 is
    // less than 1440 × 1e-12.
    nudged.displayFrame.moveLeft(-1440 + 1e-9);
    EXPECT_FALSE(nudged == left) << "fields compare exactly";
}
