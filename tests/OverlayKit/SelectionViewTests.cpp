/*
 * Drives a selection overlay on a white 400 × 300 capture and checks its layer state, its painted
 * pixels and the input it reports. Most tests call update() with a selection, a highlight and
 * flags, then read hidden flags and frames, or sample a rendered image. Since the capture is pure
 * white, a darker pixel can only come from the overlay. Sample positions are computed in view
 * points and used as image pixels, so the two must match one to one. The key test runs the other
 * way, sending events in and collecting what onInput receives.
 */
#include "OverlayKit/OverlayStyle.h"
#include "OverlayKit/SelectionView.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// A 400 × 300 point display at scale 1, filled white.
struct ViewFixture {
    SelectionView view { 1, LoupeLayout::standard(), { 400, 300 } };
    ViewFixture()
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        view.show(DisplayCapture { 1, { 0, 0, 400, 300 }, 1.0, image }, { 400, 300 });
    }
    // grab() paints the widget on the spot, so a render right after update() shows the new state
    // without a turn of the event loop.
    QImage render() { return view.grab().toImage(); }
};

// Leaves the selection in the middle of a drag: pressed at `from`, pointer now at `to`, not yet
// released. From (100, 100) to (200, 150) this gives the 100 × 50 area that the readout test
// expects.
AreaSelection dragged(QPointF from, QPointF to)
{
    AreaSelection s(400, 300, 1.0, from);
    s.begin(from);
    s.moveTo(to);
    return s;
}

} // namespace

TEST(SelectionView, DimsOutsideTheAreaOnly)
{
    ViewFixture f;
    f.view.update(dragged({ 100, 100 }, { 200, 150 }), std::nullopt, false, false, true, true);
    ASSERT_FALSE(f.view.dimLayer().hidden);
    const QImage image = f.render();
    EXPECT_EQ(image.pixelColor(150, 125), QColor(Qt::white)) << "inside the area";
    const QColor outside = image.pixelColor(20, 20);
    // Navy takes more from red than from blue, so comparing the two channels tells a tinted dim
    // from a grey one.
    EXPECT_LT(outside.red(), 200) << "outside is dimmed navy";
    EXPECT_LT(outside.red(), outside.blue());
    // x = 98 is two points left of the area's edge at 100: the line lies outside the selected
    // pixels and covers none of them.
    EXPECT_EQ(image.pixelColor(98, 125), OverlayStyle::gold().rgb()) << "the outer line is gold";
    EXPECT_EQ(f.view.readoutString(), QString("100 \u00D7 50"));
    EXPECT_FALSE(f.view.readoutBox().hidden) << "readout without loupe beside the pointer";
    // The pointer is at (200, 150) and the readout stands 20 points off both ways, which gives
    // (220, 170).
    EXPECT_EQ(f.view.readoutBox().frame.topLeft(), QPointF(220, 170));
}

TEST(SelectionView, DimsAllAndHighlights)
{
    struct Case {
        const char* name;
        bool dimsAll;
        std::optional<QRectF> highlight;
        bool dimShown;
        bool highlightShown;
    };
    const Case cases[] = {
        { "whole display dimmed", true, std::nullopt, true, false },
        { "nothing dimmed", false, std::nullopt, false, false },
        { "highlight on this display", false, QRectF(10, 10, 50, 50), false, true },
        { "highlight entirely on another display", false, QRectF(-300, 10, 50, 50), false, false },
    };
    for (const Case& c : cases) {
        ViewFixture f;
        f.view.update(std::nullopt, c.highlight, c.dimsAll, true, true, true);
        EXPECT_EQ(!f.view.dimLayer().hidden, c.dimShown) << c.name;
        EXPECT_EQ(!f.view.highlightLayer().hidden, c.highlightShown) << c.name;
        const QImage image = f.render();
        // (200, 200) lies well outside the highlight, which ends at 60, so its colour depends on
        // the dimming alone.
        EXPECT_EQ(image.pixelColor(200, 200) != QColor(Qt::white), c.dimShown) << c.name;
        if (c.highlightShown) {
            // The path is inset by 1.5 points a side, 10 + 1.5 = 11.5 and 50 − 3 = 47, which keeps
            // the gold line within the highlighted rectangle.
            EXPECT_EQ(f.view.highlightLayer().path.boundingRect(), QRectF(11.5, 11.5, 47, 47)) << c.name;
            EXPECT_EQ(image.pixelColor(11, 30), OverlayStyle::gold().rgb()) << c.name;
        }
    }
}

TEST(SelectionView, LoupeAndReadoutFlipNearTheEdges)
{
    // `source` pairs the filled part of the loupe with the part of the capture shown there, the
    // latter as fractions of 400 × 300. The loupe spans 16 pixels at 8 points each, starting 8
    // before the pointer: for (50, 40) that is 42 and 32. At (0, 0) the pixels left of and above
    // the pointer don't exist, so only the lower-right 64 × 64 points are filled.
    struct Case {
        const char* name;
        QPointF pointer;
        // The left edge is the pointer plus 20, or when flipped the pointer less 20 and the width:
        // 390 − 20 − 128 = 242. A negative top marks a flipped row, whose real top depends on the
        // readout's height.
        QRectF loupe;
        LoupeLayout::Source source;
    };
    // Readout "x, y" box is narrower than the 128-point loupe, so the column is 128 wide.
    const Case cases[] = {
        { "below and right", { 50, 40 }, { 70, 60, 128, 128 },
            { { 0, 0, 128, 128 }, { 42 / 400.0, 32 / 300.0, 16 / 400.0, 16 / 300.0 } } },
        { "flips above and left near the bottom-right corner", { 390, 290 }, { 242, -1, 128, 128 },
            { { 0, 0, 128, 128 }, { 382 / 400.0, 282 / 300.0, 16 / 400.0, 16 / 300.0 } } },
        { "top-left corner shows a quarter", { 0, 0 }, { 20, 20, 128, 128 },
            { { 64, 64, 64, 64 }, { 0, 0, 8 / 400.0, 8 / 300.0 } } },
    };
    for (const Case& c : cases) {
        ViewFixture f;
        AreaSelection s(400, 300, 1.0, c.pointer);
        f.view.update(s, std::nullopt, false, true, true, true);
        EXPECT_FALSE(f.view.loupeLayer().hidden) << c.name;
        EXPECT_TRUE(f.view.dimLayer().hidden) << "no area: nothing dimmed";
        EXPECT_EQ(f.view.loupeSource(), c.source) << c.name;
        const QRectF loupe = f.view.loupeLayer().frame;
        EXPECT_EQ(loupe.left(), c.loupe.left()) << c.name;
        if (c.loupe.top() >= 0)
            EXPECT_EQ(loupe.top(), c.loupe.top()) << c.name;
        else // flipped: the column (loupe, 6-point gap, readout) ends 20 points above the pointer
            EXPECT_EQ(f.view.readoutBox().frame.bottom(), c.pointer.y() - 20) << c.name;
        EXPECT_GE(loupe.top(), 0);
        EXPECT_EQ(f.view.readoutString(), QStringLiteral("%1, %2").arg(c.pointer.x()).arg(c.pointer.y())) << c.name;
        EXPECT_EQ(f.view.readoutBox().frame.top(), loupe.bottom() + 6) << "the readout sits 6 points below";
        // The slack of half a point lets both boxes sit on whole points even when their widths
        // differ by an odd number.
        EXPECT_NEAR(f.view.readoutBox().frame.center().x(), loupe.center().x(), 0.51);
    }
    ViewFixture f;
    f.view.update(AreaSelection(400, 300, 1.0, { 0, 0 }), std::nullopt, false, true, true, true);
    const QImage image = f.render();
    // Inside the loupe: empty dark cells on the outer quarters, white magnified pixels in the lower-right one.
    EXPECT_LT(image.pixelColor(20 + 30, 20 + 30).red(), 60);
    EXPECT_GT(image.pixelColor(20 + 100, 20 + 100).red(), 200);
    // Across a row of white cells: a faint line between each two cells (8 points apart), and the gold one through
    // the centre pixel.
    int lines = 0;
    int white = 0;
    // The loupe starts at 20, so this walks offsets 66 to 125, past the gold line near 64 and
    // short of the edge at 128. Cell borders come at 72, 80 and so on up to 120: 7 of the 60
    // pixels, leaving 53 white.
    for (int x = 20 + 66; x < 20 + 126; ++x) {
        const QColor pixel = image.pixelColor(x, 20 + 100);
        if (pixel == QColor(Qt::white))
            ++white;
        else if (pixel.red() == pixel.blue() && pixel.red() > 190 && pixel.red() < 225)
            ++lines;
    }
    EXPECT_EQ(lines, 7) << "grid lines between the white cells";
    EXPECT_EQ(white, 60 - 7);
    bool gold = false;
    for (int x = 20 + 62; x <= 20 + 66; ++x)
        gold = gold || image.pixelColor(x, 20 + 100) == OverlayStyle::gold();
    EXPECT_TRUE(gold) << "the centre pixel's gold line";
}

TEST(SelectionView, TheLoupesShadowFadesAsABlurDoes)
{
    ViewFixture f;
    f.view.update(AreaSelection(400, 300, 1.0, { 50, 40 }), std::nullopt, false, true, true, true);
    const QRectF loupe = f.view.loupeLayer().frame;
    ASSERT_EQ(loupe, QRectF(70, 60, 128, 128));
    const QImage image = f.render();
    // Down a column below the loupe, clear of the readout centred under it: the shadow, 2 points lower than the
    // loupe, darkens the white most at its edge and less with every point away from it, still 4 points past its
    // edge (where stacked outlines stop), and has faded out 12 points on.
    const int x = int(loupe.left()) + 12;
    // QRectF::bottom() is top plus height, 60 + 128 = 188, so this is already the first pixel row
    // past the loupe.
    const int bottom = int(loupe.bottom());
    // Starts at the largest possible darkness, so the first row has nothing to fail against.
    int previous = 255;
    for (int y = bottom + 1; y <= bottom + 6; ++y) {
        const int darkness = 255 - image.pixelColor(x, y).red();
        EXPECT_GT(darkness, 0) << "at " << y - bottom << " points below";
        EXPECT_LE(darkness, previous) << "at " << y - bottom << " points below";
        previous = darkness;
    }
    // Black at 0.35 takes about 89 from white's 255, and a blur leaves roughly half of that at the
    // edge, about 45, so 40 is a floor with a little room.
    EXPECT_GE(255 - image.pixelColor(x, bottom + 1).red(), 40) << "as dark as black at 0.35 blurred at its edge";
    EXPECT_EQ(image.pixelColor(x, bottom + 14), QColor(Qt::white));
    // Above it the shadow shows less than below, and not at all far off.
    EXPECT_LT(255 - image.pixelColor(x, int(loupe.top()) - 3).red(), 255 - image.pixelColor(x, bottom + 3).red());
    EXPECT_EQ(image.pixelColor(x, int(loupe.top()) - 12), QColor(Qt::white));
}

TEST(SelectionView, WithoutChromeOrInWindowModeOnlyTheHighlight)
{
    ViewFixture f;
    // A selection, a highlight and full dimming are all passed in, so only the last flag being
    // false can keep these layers hidden.
    f.view.update(dragged({ 10, 10 }, { 100, 100 }), QRectF(0, 0, 50, 50), true, false, false, false);
    EXPECT_TRUE(f.view.highlightLayer().hidden && f.view.dimLayer().hidden && f.view.loupeLayer().hidden
        && f.view.readoutBox().hidden && f.view.outlineLayer().hidden);
    // The same view is used again, which also shows that a layer hidden by the previous update
    // comes back.
    f.view.update(AreaSelection(400, 300, 1.0, { 5, 5 }), QRectF(0, 0, 50, 50), false, false, false, true);
    EXPECT_FALSE(f.view.highlightLayer().hidden);
    EXPECT_TRUE(f.view.readoutBox().hidden && f.view.loupeLayer().hidden);
}

TEST(SelectionView, InputsAndKeys)
{
    ViewFixture f;
    QList<OverlayInput> inputs;
    f.view.onInput = [&](quint32 id, const OverlayInput& input) {
        EXPECT_EQ(id, 1u);
        inputs.append(input);
    };
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the inputs are complete and in sending order
    // after the loop. Four events must give four inputs: the Shift modifier held with A adds no
    // Shift input of its own.
    for (QKeyEvent* e : { &enter, &shiftDown, &other, &spaceUp })
        QCoreApplication::sendEvent(&f.view, e);
    ASSERT_EQ(inputs.size(), 4);
    // std::get throws if the input is of another kind, so these lines check the kind as well as
    // the value.
    EXPECT_EQ(std::get<OverlayInputs::KeyDown>(inputs[0]).keyCode, OverlayKeys::keypadEnter);
    EXPECT_TRUE(std::get<OverlayInputs::Shift>(inputs[1]).on);
    EXPECT_EQ(std::get<OverlayInputs::KeyDown>(inputs[2]).keyCode, OverlayKeys::unknown);
    EXPECT_TRUE(other.isAccepted()) << "no key is passed on";
    EXPECT_EQ(std::get<OverlayInputs::KeyUp>(inputs[3]).keyCode, OverlayKeys::space);
}
