/*
 * Checks how a page is cut into regions, how the lines read from them are put together as text,
 * and how images are prepared for reading. Small gray bitmaps are painted by hand, so that the
 * expected numbers can be worked out from the drawing. The tests climb from single columns and
 * rows through gaps and limits to whole regions; the image tests at the end paint QImages and
 * compare single pixels. Many thresholds are tried on both sides, so a change from "at least" to
 * "more than" shows up.
 */
#include "RecognitionKit/GrayBitmap.h"
#include "RecognitionKit/ImagePreparation.h"
#include "RecognitionKit/RegionSegmentation.h"
#include "RecognitionKit/TextLine.h"

#include <QColorSpace>

#include <gtest/gtest.h>

using namespace RecognitionKit;

namespace {

// Pixels lie row by row without padding, so the one at x, y is at y * width + x, as the two
// painters below count on. The sizes are widened before they are multiplied, so that the product
// cannot overflow int.
GrayBitmap blank(int width, int height, std::uint8_t level = 255)
{
    return GrayBitmap { width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), level) };
}

// QRect::right() and bottom() name the last column and row inside the rectangle, hence the <=.
// Nothing is clipped, so the rectangle must lie inside the bitmap.
void fill(GrayBitmap& bitmap, QRect rect, std::uint8_t level)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            bitmap.pixels[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)] = level;
}

// A checkerboard: like text, it has edges in every column and row it covers (a solid block has none inside).
void ink(GrayBitmap& bitmap, QRect rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            bitmap.pixels[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)] = (x + y) % 2 ? 0 : 255;
}

std::vector<bool> flags(const char* pattern)
{
    std::vector<bool> result;
    for (const char* c = pattern; *c; ++c)
        result.push_back(*c == '.');
    return result;
}

} // namespace

TEST(Segmentation, EdgesNeedADifferenceOf25AndInkNeedsTwoEdges)
{
    struct Case {
        std::uint8_t neighbour;
        int rowsWithEdge;
        bool blankColumn;
    };
    // 255 - 24 differs from the white ground by 24 and makes no edge, even in two rows. A
    // difference of 25 makes one, but a single edge leaves the column blank; the second turns it
    // into ink.
    const Case cases[] = { { 255 - 24, 2, true }, { 255 - 25, 1, true }, { 255 - 25, 2, false }, { 0, 5, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.neighbour) << " x" << c.rowsWithEdge);
        GrayBitmap bitmap = blank(4, 6);
        fill(bitmap, QRect(2, 0, 1, c.rowsWithEdge), c.neighbour);
        // Column 1 meets column 2 on its right; the last column is always blank.
        EXPECT_EQ(blankColumns(bitmap, QRectF(0, 0, 4, 6))[1], c.blankColumn);
        EXPECT_TRUE(blankColumns(bitmap, QRectF(0, 0, 4, 6))[3]);
        // The same drawing turned on its side: row 1 meets row 2 below it, and rows must follow
        // the same rule as columns.
        GrayBitmap rotated = blank(6, 4);
        fill(rotated, QRect(0, 2, c.rowsWithEdge, 1), c.neighbour);
        EXPECT_EQ(blankRows(rotated, QRectF(0, 0, 6, 4))[1], c.blankColumn);
    }
}

TEST(Segmentation, MostlyDarkCountsEverySecondSampleAndHalfIsNotEnough)
{
    struct Case {
        std::uint8_t level;
        int darkColumns; // of 4 samples per row (columns 0, 2, 4, 6)
        bool dark;
    };
    const Case cases[] = { { 99, 3, true }, { 100, 4, false }, { 99, 2, false }, { 0, 4, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.darkColumns);
        GrayBitmap bitmap = blank(8, 8);
        // A width of 2 * n - 1 ends on the n-th sampled column: 3 gives columns 0 to 4 and darkens
        // the samples at 0, 2 and 4. With 2 it is two of four, which is not yet mostly dark.
        fill(bitmap, QRect(0, 0, 2 * c.darkColumns - 1, 8), c.level);
        EXPECT_EQ(isMostlyDark(bitmap, QRectF(0, 0, 8, 8)), c.dark);
    }
    // A rectangle without width has no samples and counts as not dark, though the bitmap is black
    // throughout.
    EXPECT_FALSE(isMostlyDark(blank(8, 8, 0), QRectF(3, 3, 0, 4)));
}

TEST(Segmentation, GapsAreInteriorRunsAndTiesGoToTheFirst)
{
    struct Case {
        const char* pattern; // '.' blank, '#' ink
        int minimum;
        GapRule rule;
        std::optional<int> cut;
    };
    // The cut lies at the start of the run plus half its length, rounded down: the three blanks
    // from 4 give 4 + 1 = 5, the eleven in the last case 4 + 5 = 9. There the middle of the 16
    // flags is 8, so 9 beats the cut at 2.
    const Case cases[] = {
        { "...###...", 2, GapRule::widest, std::nullopt }, // border runs never cut
        { "#..#", 2, GapRule::widest, 2 }, // exactly the minimum cuts, at the middle
        { "#.#", 2, GapRule::widest, std::nullopt },
        { "#..#..#", 2, GapRule::widest, 2 }, // equally wide: the left one
        { "#..#...#", 2, GapRule::widest, 5 },
        { "#..##..#", 2, GapRule::central, 2 }, // equally near the middle (4): the upper one
        { "#..#...........#", 2, GapRule::central, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(findGap(flags(c.pattern), c.minimum, c.rule), c.cut);
    }
}

TEST(Segmentation, LimitsGrowWithTheScaleButNeverShrink)
{
    const SegmentationLimits two = SegmentationLimits::forScale(2);
    EXPECT_EQ(two.maximumSide, 2000);
    EXPECT_EQ(two.maximumArea, 1600000);
    EXPECT_EQ(two.columnGap, 48);
    EXPECT_EQ(two.margin, 12);
    EXPECT_EQ(two.rowGap, 2);
    EXPECT_EQ(SegmentationLimits::forScale(0.5), SegmentationLimits::forScale(1));
    // A gap of 24 per unit of scale fits both values: 24 * 2 = 48 above and 24 * 1.0625 = 25.5
    // here.
    EXPECT_EQ(SegmentationLimits::forScale(1.0625).columnGap, 26); // 25.5 rounds away from zero
}

TEST(Segmentation, RegionsKeepAMarginAroundTheInk)
{
    EXPECT_TRUE(textRegions(blank(300, 200), 1).empty());

    GrayBitmap bitmap = blank(300, 200);
    ink(bitmap, QRect(100, 50, 40, 10));
    // Ink from column 99 (its right neighbour is inked) to 139, rows 49 to 59, plus 6 pixels around.
    EXPECT_EQ(textRegions(bitmap, 1), (std::vector<QRectF> { QRectF(93, 43, 54, 24) }));
    // The margin is now 12, so each side moves out by 6 more: 93 becomes 87, and 54 + 12 = 66.
    EXPECT_EQ(textRegions(bitmap, 2), (std::vector<QRectF> { QRectF(87, 37, 66, 36) }));

    GrayBitmap corner = blank(50, 50);
    ink(corner, QRect(0, 0, 10, 10));
    // The margin stops at the image's edge and is added only on the right and below: 10 + 6 and
    // the one extra pixel make 17.
    EXPECT_EQ(textRegions(corner, 1), (std::vector<QRectF> { QRectF(0, 0, 17, 17) }));
}

TEST(Segmentation, LargeBoxesAreCutAtColumnGapsThenAtRowGaps)
{
    // Two wide blocks side by side, 40 blank columns apart: too large together, so cut between them.
    GrayBitmap columns = blank(1400, 100);
    ink(columns, QRect(10, 10, 600, 50));
    ink(columns, QRect(650, 10, 700, 50));
    const auto sideBySide = textRegions(columns, 1);
    ASSERT_EQ(sideBySide.size(), 2u);
    // QRectF::right() is left plus width, so regions that touch have equal values here. The 1
    // allows an overlap of less than a pixel.
    EXPECT_LT(sideBySide[0].right(), sideBySide[1].left() + 1);
    EXPECT_LE(sideBySide[0].right(), 650);

    // A wide, low box without column gaps stays one oversized region.
    GrayBitmap band = blank(1400, 100);
    ink(band, QRect(10, 10, 1300, 30));
    ink(band, QRect(10, 60, 1300, 30));
    ASSERT_EQ(textRegions(band, 1).size(), 1u);
    EXPECT_GT(textRegions(band, 1)[0].width(), 1000);

    // A tall box (higher than half the maximum side) is cut between rows: upper part first.
    GrayBitmap tall = blank(900, 1200);
    ink(tall, QRect(10, 10, 880, 500));
    ink(tall, QRect(10, 600, 880, 500));
    const auto stacked = textRegions(tall, 1);
    ASSERT_EQ(stacked.size(), 2u);
    EXPECT_LT(stacked[0].top(), stacked[1].top());
    EXPECT_LE(stacked[0].bottom(), stacked[1].top());
}

TEST(Segmentation, LinesOfAParagraphAreJoinedBySpaces)
{
    const double h = 20;
    // Each line is 20 high, the same as h, so the cases can give gaps and indents in line heights.
    // The two must be changed together.
    const auto line = [](QString text, double x, double y, int region = 0) {
        return TextLine { std::move(text), QRectF(x, y, 200, 20), region };
    };
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        bool joins;
        QString text;
    };
    // Lines are joined when the gap is under 0.6 line heights and the indent under 1.5; exactly 12
    // or 30 pixels breaks the line. The gap counts from the bottom of the line above, so h + 0.59
    // * h leaves 11.8. In "same row" the second line starts at 5, far above the first one's bottom
    // at 20, and is not joined either.
    const Case cases[] = {
        { "gap 0.59 h", { line("one", 10, 0), line("two", 10, h + 0.59 * h) }, true, "one two" },
        { "gap 0.6 h", { line("one", 10, 0), line("two", 10, h + 0.6 * h) }, true, "one\ntwo" },
        { "indent 1.5 h", { line("one", 10, 0), line("two", 10 + 1.5 * h, h + 2) }, true, "one\ntwo" },
        { "indent 1.49 h", { line("one", 10, 0), line("two", 10 + 1.49 * h, h + 2) }, true, "one two" },
        { "other region", { line("one", 10, 0), line("two", 10, h + 2, 1) }, true, "one\ntwo" },
        { "joining off", { line("one", 10, 0), line("two", 10, h + 2) }, false, "one\ntwo" },
        { "same row", { line("one", 10, 0), line("two", 10, 5) }, true, "one\ntwo" },
        { "blank lines dropped",
            { line(" \t", 10, 0), line("\tone ", 10, 30), line("   ", 10, 60), line("two", 10, 90) }, false,
            "one\ntwo" },
        { "nothing", { line("  ", 0, 0) }, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinedText(c.lines, c.joins), c.text);
    }
}

TEST(ImagePreparation, OnlyImagesWithAlphaAreFlattenedOntoWhite)
{
    QImage opaque(4, 4, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    // Equal cache keys mean that both images share the same pixels: an opaque image is handed back
    // without a copy.
    EXPECT_EQ(flattenedOnWhite(opaque).cacheKey(), opaque.cacheKey());

    QImage clear(4, 4, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setPixel(1, 1, qRgba(0, 0, 0, 255));
    const QImage flat = flattenedOnWhite(clear);
    EXPECT_FALSE(flat.hasAlphaChannel());
    EXPECT_EQ(flat.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(flat.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_TRUE(flat.colorSpace().isValid());

    // An image of a display with two pixels per point is laid down pixel for pixel, not at its size in points.
    QImage dense(4, 4, QImage::Format_ARGB32);
    dense.fill(Qt::transparent);
    dense.setPixel(3, 3, qRgba(0, 0, 0, 255));
    // At two pixels per point the image measures 2 by 2 points. Drawn at that size it would fill a
    // quarter of the result and leave pixel (3, 3) white.
    dense.setDevicePixelRatio(2);
    const QImage denseFlat = flattenedOnWhite(dense);
    EXPECT_EQ(denseFlat.size(), QSize(4, 4));
    EXPECT_EQ(denseFlat.pixel(3, 3), qRgb(0, 0, 0));

    const auto bitmap = GrayBitmap::fromImage(clear);
    ASSERT_TRUE(bitmap);
    // The transparent pixel is stored as black with alpha 0, so 255 shows that it was laid on
    // white before it was made gray.
    EXPECT_EQ(bitmap->at(0, 0), 255);
    EXPECT_EQ(bitmap->at(1, 1), 0);
    EXPECT_FALSE(GrayBitmap::fromImage(QImage()));
}

TEST(ImagePreparation, EnlargingTruncatesAndInvertingFlipsColours)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    const auto large = upscaled(image, 2.5);
    ASSERT_TRUE(large);
    // 5 * 2.5 = 12.5 and 3 * 2.5 = 7.5 lose their fractions. At 0.1 both sides come to less than
    // one pixel, so there is no image to give.
    EXPECT_EQ(large->size(), QSize(12, 7));
    EXPECT_FALSE(upscaled(image, 0.1));
    EXPECT_FALSE(upscaled(QImage(), 2));

    const auto light = inverted(image);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->pixel(2, 1), qRgb(245, 55, 225));
    EXPECT_FALSE(inverted(QImage()));
}

// A pale one-row stroke just below a line's ink is an underscore and is drawn as dark as the text; rules, thick
// strokes, strokes far from any text and light text on a dark ground stay as they are.
TEST(ImagePreparation, OnlyFaintUnderscoresBelowTextAreDarkened)
{
    struct Stroke {
        QRect rect;
        int level;
    };
    struct Case {
        const char* name;
        int ground;
        std::vector<Stroke> strokes;
        QPoint probe;
        int expected;
    };
    // A block of letters' ink at rows 2 to 6, and what lies below it.
    const Stroke letters { QRect(4, 2, 9, 5), 40 };
    // The letters end in column 12 and row 6. An underscore in row 9 leaves two empty rows between
    // and starts in column 13, right after the letters; row 13 leaves six, and column 60 is far to
    // the right. A darkened stroke takes the letters' own level, 40, while one already at 60 keeps
    // its level.
    const Case cases[] = {
        { "an underscore two rows below the letters", 255, { letters, { QRect(13, 9, 8, 1), 147 } }, { 16, 9 }, 40 },
        { "an underscore in paler ink", 255, { letters, { QRect(13, 9, 8, 1), 200 } }, { 16, 9 }, 40 },
        { "its dark twin", 255, { letters, { QRect(13, 9, 8, 1), 60 } }, { 16, 9 }, 60 },
        { "a rule", 255, { letters, { QRect(0, 9, 90, 1), 147 } }, { 16, 9 }, 147 },
        { "a stroke two rows thick", 255, { letters, { QRect(13, 9, 8, 2), 147 } }, { 16, 9 }, 147 },
        { "a stroke far below the letters", 255, { letters, { QRect(13, 13, 8, 1), 147 } }, { 16, 13 }, 147 },
        { "a stroke beside no letters", 255, { letters, { QRect(60, 9, 8, 1), 147 } }, { 64, 9 }, 147 },
        { "light text on a dark ground", 30, { { QRect(4, 2, 9, 5), 220 }, { QRect(13, 9, 8, 1), 120 } }, { 16, 9 },
            120 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(100, 16, QImage::Format_RGB32);
        image.fill(qRgb(c.ground, c.ground, c.ground));
        for (const Stroke& stroke : c.strokes)
            for (int y = stroke.rect.top(); y <= stroke.rect.bottom(); ++y)
                for (int x = stroke.rect.left(); x <= stroke.rect.right(); ++x)
                    image.setPixel(x, y, qRgb(stroke.level, stroke.level, stroke.level));
        const QImage prepared = withFaintUnderscoresDarkened(image);
        // For equal red, green and blue qGray gives back that very level, so the comparison can be
        // exact. The second probe, (8, 4), lies inside the letters, which must not change.
        EXPECT_EQ(qGray(prepared.pixel(c.probe)), c.expected);
        EXPECT_EQ(prepared.pixel(8, 4), image.pixel(8, 4));
    }
}
