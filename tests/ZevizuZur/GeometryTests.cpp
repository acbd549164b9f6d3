/*
 * Checks the arithmetic behind annotations and cropping with numbers that can be worked out by
 * hand. A drag becomes an AnnotationShape through a tool, and that shape then answers for its
 * handles, bounds, hits, moves and minimum size; crops are rounded and kept inside the image
 * before their outcome is decided. Rectangles may be stored with negative sizes, and many cases
 * check that results come out right from such flipped ones. Nothing is shared between the tests,
 * as shapes are values and resizing or moving returns a new one.
 */
#include "ZevizuZur/AnnotationShape.h"
#include "ZevizuZur/Crop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares with a small tolerance, because points that come from directions and lengths may differ
// in their last digits. Results that are exact are compared with EXPECT_EQ elsewhere.
void expectNear(const QPointF& actual, const QPointF& expected, const char* name)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << name;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << name;
}

} // namespace

// The point is projected onto the nearest direction, not turned onto it at equal length: (10, 3)
// gives (10, 0) and not 10.44, and (10, 9) gives half of 10 + 9 on both axes. A point on the
// anchor has no direction and stays there.
TEST(Geometry, SnapsToTheNearestOfEightDirections)
{
    expectNear(snapTo45Degrees({ 10, 3 }, { 0, 0 }), { 10, 0 }, "shallow");
    expectNear(snapTo45Degrees({ 10, 9 }, { 0, 0 }), { 9.5, 9.5 }, "diagonal");
    expectNear(snapTo45Degrees({ 0, 0 }, { 0, 0 }), { 0, 0 }, "on the anchor");
    expectNear(snapTo45Degrees({ 1, -10 }, { 1, 0 }), { 1, -10 }, "straight up");
}

TEST(Geometry, ToolsMakeShapesFromDrags)
{
    const auto ellipse = AnnotationShape::forTool(EditorTool::ellipse, true, { 10, 10 }, { 4, 30 });
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->kind(), AnnotationShape::Kind::ellipse);
    // The drag runs -6 across and 20 down. Constrained, both sides take the larger extent and keep
    // their own direction, so x goes from 10 to -10 while y goes from 10 to 30.
    EXPECT_EQ(*ellipse->rect(), QRectF(-10, 10, 20, 20));
    EXPECT_EQ(*AnnotationShape::forTool(EditorTool::ellipse, false, { 10, 10 }, { 4, 30 })->rect(), QRectF(4, 10, 6, 20));
    const auto arrow = AnnotationShape::forTool(EditorTool::arrow, true, { 0, 0 }, { 10, 9 });
    ASSERT_TRUE(arrow);
    expectNear(arrow->segment()->to, { 9.5, 9.5 }, "constrained arrow");
    // These tools get no shape from a plain drag, so callers must be ready for an empty result.
    for (EditorTool tool : { EditorTool::text, EditorTool::counter, EditorTool::highlight, EditorTool::select, EditorTool::crop })
        EXPECT_FALSE(AnnotationShape::forTool(tool, false, { 0, 0 }, { 50, 50 })) << tool.rawValue().toStdString();

    const AnnotationShape straight = AnnotationShape::highlight({ { 0, 0 }, { 5, 7 }, { 10, 1 } }, true);
    // Constrained, a highlight keeps only its first and last point, and the last is snapped as
    // seen from the first: (10, 1) becomes (10, 0). An empty list must pass through without
    // looking for either.
    ASSERT_EQ(straight.points()->size(), 2);
    expectNear(straight.points()->last(), { 10, 0 }, "constrained highlight");
    EXPECT_EQ(AnnotationShape::highlight({ { 0, 0 }, { 5, 7 }, { 10, 1 } }, false).points()->size(), 3);
    EXPECT_TRUE(AnnotationShape::highlight({}, true).points()->isEmpty());
}

TEST(Geometry, HandlesResizeRectanglesAndLines)
{
    const QRectF r(0, 0, 100, 50);
    EXPECT_EQ(Handle(Handle::topLeft).resizedRect(false, { 80, 45 }, r), QRectF(80, 45, 20, 5));
    // The opposite corner (100, 50) stays fixed. The drag leaves 20 by 5, and the constraint
    // raises both sides to 20, so the top moves up to 30.
    EXPECT_EQ(Handle(Handle::topLeft).resizedRect(true, { 80, 45 }, r), QRectF(80, 30, 20, 20));
    // Dragged past the fixed left edge, the rectangle turns over and still comes out with a
    // positive width. A side handle ignores the other axis, here the 999, and the constraint
    // changes nothing for it.
    EXPECT_EQ(Handle(Handle::right).resizedRect(false, { -20, 999 }, r), QRectF(-20, 0, 20, 50));
    EXPECT_EQ(Handle(Handle::right).resizedRect(true, { 120, 999 }, r), QRectF(0, 0, 120, 50));
    EXPECT_EQ(Handle(Handle::start).resizedRect(false, { 1, 1 }, r), r);

    const AnnotationShape line = AnnotationShape::line({ 0, 0 }, { 10, 10.5 });
    expectNear(line.resized(Handle::end, true, { 10, 10.5 }).segment()->to, { 10.25, 10.25 }, "constrained end");
    EXPECT_EQ(line.resized(Handle::start, false, { 3, 4 }).segment()->from, QPointF(3, 4));
    // A handle that does not belong to the kind of shape leaves it as it is, just as a line's
    // start does with the rectangle above.
    EXPECT_TRUE(line.resized(Handle::top, false, { 3, 4 }) == line);

    // A stored flipped rectangle resizes from its standardised form.
    const AnnotationShape flipped = AnnotationShape::rectangle({ 100, 50, -100, -50 });
    EXPECT_EQ(*flipped.resized(Handle::bottomRight, false, { 120, 60 }).rect(), QRectF(0, 0, 120, 60));
    const auto handles = flipped.handles();
    ASSERT_EQ(handles.size(), 8);
    // The order of the handles is part of the result: top left comes first and right is the
    // fourth, halfway down at 25.
    EXPECT_EQ(handles[0], std::make_pair(Handle(Handle::topLeft), QPointF(0, 0)));
    EXPECT_EQ(handles[3], std::make_pair(Handle(Handle::right), QPointF(100, 25)));
    EXPECT_TRUE(AnnotationShape::counter({ 0, 0 }, 1, 20).handles().isEmpty());
}

TEST(Geometry, ArrowHeadsGrowWithTheLineUpToTheLength)
{
    const auto head = AnnotationShape::arrowHead({ 0, 0 }, { 100, 0 }, 4);
    ASSERT_TRUE(head);
    expectNear(head->tip, { 100, 0 }, "tip");
    // A width of 4 gives a head 18 long and 9 to each side. The shaft ends 0.8 of the head's
    // length before the tip, at 100 - 14.4 = 85.6.
    expectNear(head->left, { 82, 9 }, "left");
    expectNear(head->right, { 82, -9 }, "right");
    expectNear(head->shaftEnd, { 85.6, 0 }, "shaft end");
    // On a line only 10 long the head shrinks from 18 to 6, so it cannot outgrow the line.
    EXPECT_NEAR(AnnotationShape::arrowHead({ 0, 0 }, { 10, 0 }, 4)->shaftEnd.x(), 10 - 0.8 * 6, 1e-9);
    // A head 4.5 long is twice what the ratio from width 4 would give for 0.5, so thin lines keep
    // a head of a least size.
    EXPECT_NEAR(AnnotationShape::arrowHead({ 0, 0 }, { 100, 0 }, 0.5)->left.x(), 95.5, 1e-9);
    EXPECT_FALSE(AnnotationShape::arrowHead({ 5, 5 }, { 5, 5 }, 4));
    // Qt keeps no zero-length segment: the path is only its start, at the point.
    const QPainterPath dot = AnnotationShape::arrow({ 5, 5 }, { 5, 5 }).path(4);
    EXPECT_EQ(QPointF(dot.elementAt(0)), QPointF(5, 5));
    EXPECT_EQ(dot.boundingRect(), QRectF(5, 5, 0, 0));
}

TEST(Geometry, HitTestsFollowOutlinesBoundsAndRedactionBands)
{
    const AnnotationShape rectangle = AnnotationShape::rectangle({ 0, 0, 100, 100 });
    EXPECT_TRUE(rectangle.hitTest({ 1, 50 }, 2, 3, false));
    // The last argument makes no difference to a rectangle, whose inside is never hit here; for
    // the blur below it decides whether the inside counts.
    EXPECT_FALSE(rectangle.hitTest({ 50, 50 }, 2, 3, true));
    EXPECT_FALSE(rectangle.hitTest({ 108, 50 }, 2, 3, false));

    const AnnotationShape blur = AnnotationShape::blur({ 0, 0, 100, 100 });
    EXPECT_TRUE(blur.hitTest({ 50, 50 }, 2, 3, true));
    EXPECT_FALSE(blur.hitTest({ 50, 50 }, 2, 3, false));
    // Outside the area the reach is 3: a point 2 away hits, and one 4 away misses even when the
    // inside counts.
    EXPECT_TRUE(blur.hitTest({ 102, 50 }, 2, 3, false));
    EXPECT_FALSE(blur.hitTest({ 104, 50 }, 2, 3, true));
    // An area narrower than the band is all band.
    EXPECT_TRUE(AnnotationShape::pixelate({ 0, 0, 4, 100 }).hitTest({ 2, 50 }, 2, 3, false));

    const AnnotationShape arrow = AnnotationShape::arrow({ 0, 0 }, { 100, 0 });
    EXPECT_TRUE(arrow.hitTest({ 50, 1 }, 4, 1, false));
    // The head narrows from 9 at x 82 to 0 at the tip, so at x 86 it is still 7 to each side and
    // covers 6. The shaft, with half its width and the tolerance, reaches only 3.
    EXPECT_TRUE(arrow.hitTest({ 86, 6 }, 4, 1, false)); // in the head, off the shaft
    EXPECT_FALSE(arrow.hitTest({ 50, 10 }, 4, 1, false));

    const AnnotationShape highlight = AnnotationShape::highlight(QList<QPointF> { { 0, 0 }, { 50, 0 }, { 50, 50 } });
    // The curve starts at (0, 0), bends towards (50, 0) and ends at the midpoint (50, 25), so
    // halfway along it passes exactly through (37.5, 6.25).
    EXPECT_TRUE(highlight.hitTest({ 37.5, 6.25 }, 10, 0, false));
    EXPECT_FALSE(highlight.hitTest({ 45, 0 }, 2, 1, false)); // the corner is cut by the curve
    EXPECT_FALSE(highlight.hitTest({ 0, 50 }, 10, 0, false));
}

TEST(Geometry, BoundsMovesAndMinimumSizes)
{
    EXPECT_EQ(AnnotationShape::line({ 10, 0 }, { 0, 5 }).bounds(), QRectF(0, 0, 10, 5));
    EXPECT_EQ(AnnotationShape::highlight(QList<QPointF> { { 3, 4 } }).bounds(), QRectF(3, 4, 0, 0));
    EXPECT_EQ(AnnotationShape::highlight(QList<QPointF> {}).bounds(), QRectF(0, 0, 0, 0));
    // A negative width is turned round for the bounds: from 10 back by 4 gives a left edge at 6.
    EXPECT_EQ(AnnotationShape::ellipse({ 10, 10, -4, 6 }).bounds(), QRectF(6, 10, 4, 6));

    const struct {
        const char* name;
        AnnotationShape shape;
        bool tooSmall;
    } cases[] = {
        { "rectangle 2 wide", AnnotationShape::rectangle({ 0, 0, 2, 100 }), true },
        { "rectangle -5 wide", AnnotationShape::rectangle({ 0, 0, -5, 100 }), false },
        { "short line", AnnotationShape::line({ 0, 0 }, { 2, 2 }), true },
        { "line 3 long", AnnotationShape::arrow({ 0, 0 }, { 3, 0 }), false },
        { "one-point highlight", AnnotationShape::highlight(QList<QPointF> { { 1, 1 } }), true },
        { "highlight 1+1+1", AnnotationShape::highlight(QList<QPointF> { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 } }), false },
        { "empty text", AnnotationShape::text({ { 0, 0 }, QString(), 20, TextStyle::plain }), false },
        { "counter", AnnotationShape::counter({ 0, 0 }, 1, 1), false },
    };
    // The limit itself is large enough, as only sizes below 3 fail. Lines are measured along their
    // length, so (2, 2) is about 2.83 and too small, and a highlight by the sum of its parts. One
    // narrow side is enough to fail a rectangle; text and counters do not fail at all.
    for (const auto& c : cases)
        EXPECT_EQ(c.shape.isTooSmall(3), c.tooSmall) << c.name;

    const AnnotationShape moved = AnnotationShape::highlight(QList<QPointF> { { 0, 0 }, { 1, 2 } }).offsetBy(10, -1);
    EXPECT_EQ(*moved.points(), (QList<QPointF> { { 10, -1 }, { 11, 1 } }));
    EXPECT_EQ(AnnotationShape::counter({ 5, 5 }, 3, 20).offsetBy(1, 1).counter()->center, QPointF(6, 6));
    // Moving keeps the negative width as stored; only the origin changes.
    EXPECT_EQ(*AnnotationShape::blur({ 0, 0, -3, 3 }).offsetBy(1, 1).rect(), QRectF(1, 1, -3, 3));
}

TEST(Geometry, HighlightPathCurvesThroughMidpoints)
{
    const QPainterPath path = AnnotationShape::highlightPath({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 20, 10 } });
    // move, two quadratic curves (each a cubic of three elements in Qt), a line.
    EXPECT_EQ(path.elementCount(), 1 + 3 + 3 + 1);
    // Element 3 ends the first curve, at the midpoint of (10, 0) and (10, 10). The inner points
    // only bend the path, which then runs straight from the last midpoint to the last point.
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(10, 5));
    EXPECT_EQ(QPointF(path.elementAt(7)), QPointF(20, 10));
    EXPECT_TRUE(AnnotationShape::highlightPath({}).isEmpty());
}

TEST(Crop, ClampsMovesAndDecides)
{
    const QSizeF image(1000, 800);
    EXPECT_EQ(Crop::outcome({ -5, -5, 2000, 2000 }, image), Crop::Outcome::wholeImage());
    EXPECT_EQ(Crop::clamped({ 10.4, 10.6, 7, 20 }, image), QRectF(10, 11, 7, 20));
    // The limit is 8 pixels a side: 7 is too small however tall the crop is, and 8 by 8 passes
    // below.
    EXPECT_EQ(Crop::outcome({ 10.4, 10.6, 7, 20 }, image), Crop::Outcome::tooSmall());
    EXPECT_EQ(Crop::outcome({ 10, 10, 8, 8 }, image), Crop::Outcome::crop({ 10, 10, 8, 8 }));
    // A crop that lies wholly outside keeps one pixel at the nearest edge, so the result is never
    // empty and always inside the image.
    EXPECT_EQ(Crop::clamped({ 1200, 20, 50, 50 }, image), QRectF(999, 20, 1, 50));
    // The edges are rounded, not the size: 30 - 20.5 = 9.5 becomes 10 and the right edge stays 30,
    // which makes the width 20. The height of zero is raised to 1.
    EXPECT_EQ(Crop::clamped({ 30, 30, -20.5, 0 }, image), QRectF(10, 30, 20, 1));
    EXPECT_EQ(Crop::clamped({ -30, -30, 10, 10 }, image), QRectF(0, 0, 1, 1));
    // The size is kept and the position limited: 950 would put the right edge at 1150, so x stops
    // at 1000 - 200 = 800. Halves round up, so 10.5 gives 11 and 9.5 gives 10 in the next case.
    EXPECT_EQ(Crop::moved({ 900, 0, 200, 100 }, 50, -10, image), QRectF(800, 0, 200, 100));
    EXPECT_EQ(Crop::moved({ 10, 10, 200, 100 }, 0.5, -0.5, image), QRectF(11, 10, 200, 100));
}

TEST(Tools, RawValuesAndStyleControls)
{
    EXPECT_EQ(EditorTool::fromRawValue(QStringLiteral("Blur")), std::nullopt);
    EXPECT_EQ(EditorTool::fromRawValue(QStringLiteral("blur")), EditorTool(EditorTool::blur));
    QList<qint64> uses;
    for (EditorTool tool : EditorTool::allCases())
        uses.append(tool.styleUse().rawValue);
    // One sum of flags for each tool, in the order of allCases, so a tool added or moved changes
    // this list. For example 13 is 8 + 4 + 1, three flags, as many as the text shape names below.
    EXPECT_EQ(uses, (QList<qint64> { 0, 3, 3, 3, 3, 13, 5, 3, 0, 0, 0 }));
    EXPECT_EQ(AnnotationShape::text({}).styleUse(), StyleUse::color | StyleUse::textSize | StyleUse::textStyle);
    EXPECT_TRUE(AnnotationShape::blur({}).styleUse().isEmpty());
    EXPECT_EQ(AnnotationShape::highlight(QList<QPointF> {}).layer(), AnnotationLayer(AnnotationLayer::highlight));
}
