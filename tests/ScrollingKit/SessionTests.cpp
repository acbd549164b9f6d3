/*
 * Feeds a ScrollingSession views cut from synthetic pages, and compares the outcome of each step
 * and the stitched image with the page itself. Offsets are measured from the last frame the
 * session placed, so the order of the frames is part of a case, and a refused frame leaves that
 * reference where it was. The usual view has 200 rows, of which 40 must overlap, so a frame can be
 * placed up to 160 rows away. A difference of "" means that two images agree within the tolerance.
 */
#include "ScrollingKit/ScrollingSession.h"

#include "SyntheticPages.h"

#include <gtest/gtest.h>

#include <ostream>

using Outcome = ScrollingSession::Outcome;
using namespace Synthetic;

// Gives GoogleTest readable outcomes. A rejection shows its reason; a dy of 0 is left out except
// for heldStill.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    // Indexed by the number of the kind, so the names must stay in the order of the enumerators.
    static const char* const names[]
        = { "appended", "scrolledBack", "rejected", "heldStill", "started", "noMovement", "limitReached" };
    *out << names[int(outcome.kind)];
    if (outcome.kind == Outcome::Kind::rejected)
        *out << "(" << caseName(outcome.rejection).toStdString() << ")";
    else if (outcome.dy != 0 || outcome.kind == Outcome::Kind::heldStill)
        *out << "(" << outcome.dy << ")";
}

namespace {

/// A window over a page, fed to a session the way the capture service sets it up.
struct Capture {
    // Held by reference: the page must outlive the capture.
    const PixelFrame& page;
    // May be changed between frames, so that something shows in some of them and not in others.
    Layout layout;
    ScrollingSession session;
    // Counts the frames cut, including those never added to the session. frameAt takes it to vary
    // what changes from frame to frame, so rebuilding a frame needs the same index.
    int index = 0;

    Capture(const PixelFrame& page, Layout layout, ScrollingSession::CrossCheck check = {},
        std::optional<int> maximumHeight = std::nullopt)
        : page(page)
        , layout(std::move(layout))
        , session(std::move(check), maximumHeight)
    {
        // Must come before the first frame. It also fixes the bins the tests reckon with: a frame
        // of 320 columns leaves 304, or 19 columns for each of 16 bins.
        session.setIgnoredTrailingColumns(16);
    }

    PixelFrame frame(int pageRow) { return frameAt(page, pageRow, layout, index++); }
    Outcome show(int pageRow) { return session.add(frame(pageRow)); }
    /// Each position after the first relative to the one before, as accepted moves.
    void showAll(const std::vector<int>& positions)
    {
        for (size_t i = 0; i < positions.size(); ++i) {
            // Measured from the position just before, which is right only while that frame was
            // accepted. The list must not repeat a position: a dy of 0 would be expected as
            // scrolledBack(0) here.
            const int dy = i == 0 ? 0 : positions[i] - positions[i - 1];
            const Outcome expected
                = i == 0 ? Outcome::started() : (dy > 0 ? Outcome::appended(dy) : Outcome::scrolledBack(dy));
            EXPECT_EQ(show(positions[i]), expected) << "to page row " << positions[i];
        }
    }
    // Needs at least one frame in the session; value() throws without an image.
    PixelFrame image() const { return session.image().value(); }
};

/// A layout with some of its fields changed.
Layout with(const std::function<void(Layout&)>& change)
{
    Layout layout;
    change(layout);
    return layout;
}

// Built on first use and kept until the program ends, so captures in several tests can refer to
// it.
const PixelFrame& plainPage()
{
    static const PixelFrame page = textPage(320, 1000, 1);
    return page;
}

// Counts the pixels of exactly this colour within the rows and columns, upper ends left out. The
// fourth byte of a pixel is not compared.
int pixelsOf(const PixelFrame& frame, Colour colour, int fromRow, int toRow, ColumnRange columns)
{
    int count = 0;
    for (int y = fromRow; y < toRow; ++y) {
        const std::span<const uchar> row = frame.rowBytes(y, y + 1);
        for (int x = columns.lower; x < columns.upper; ++x) {
            const uchar* p = row.data() + 4 * x;
            count += p[0] == colour.blue && p[1] == colour.green && p[2] == colour.red;
        }
    }
    return count;
}

} // namespace

// The same walk is run over layouts with fixed or changing parts. The page's rows must come out
// once and unaltered, whatever surrounds them.
TEST(ScrollingSession, StitchesTheRowsItSaw)
{
    // Down and up at random within the overlap; the last frame shows page rows 640..<840.
    const std::vector<int> positions = { 0, 57, 131, 91, 180, 320, 275, 410, 530, 512, 640 };
    // 272 columns of page beside a side bar of 48 make the usual 320.
    const PixelFrame narrowerPage = textPage(272, 1000, 2);
    const PixelFrame header = textPage(320, 24, 7);
    const PixelFrame footer = textPage(320, 16, 8);
    struct Case {
        const char* name;
        const PixelFrame& page;
        Layout layout;
        // Turns the page rows that came into view into the image the session should give.
        std::function<PixelFrame(const PixelFrame& seen)> expected;
        int tolerance;
        ColumnRange columns;
    };
    // A header and a footer are kept once, above and below the page. Columns that do not scroll
    // are cut off: the side bar leaves 48..<320, the scroll bar 0..<314. Noise stays in the image,
    // so that case allows a difference of 2.
    const Case cases[] = {
        { "plain page", plainPage(), {}, [](const PixelFrame& seen) { return seen; }, 0, { 0, 320 } },
        { "fixed header and footer", plainPage(), with([&](Layout& l) {
             l.header = header;
             l.footer = footer;
         }),
            [&](const PixelFrame& seen) {
                return stack({ header, seen, footer });
            },
            0, { 0, 320 } },
        { "fixed side bar with text at the left", narrowerPage,
            with([](Layout& l) { l.sideBar = inkNoise(48, 200, 9); }), [](const PixelFrame& seen) { return seen; }, 0,
            { 48, 320 } },
        { "6-pixel scroll-bar strip at the right that changes", plainPage(),
            with([](Layout& l) { l.scrollBarWidth = 6; }), [](const PixelFrame& seen) { return seen.columns(0, 314); },
            0, { 0, 314 } },
        { "noise of 2 in every frame", plainPage(), with([](Layout& l) { l.noise = 2; }),
            [](const PixelFrame& seen) { return seen; }, 2, { 0, 320 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture(c.page, c.layout);
        capture.showAll(positions);
        // Checked apart from the image, so that columns cut in the wrong place are reported as
        // such.
        EXPECT_EQ(capture.session.columns(), c.columns);
        EXPECT_EQ(difference(capture.image(), c.expected(rows(c.page, 0, 840)), c.tolerance), "");
        EXPECT_TRUE(capture.session.makeImage({}) == capture.image().makeImage({})) << "made in one pass";
    }
    // Two frames are enough to tell the bands: the rows that stayed while the others moved by 40.
    Capture banded(plainPage(), with([&](Layout& l) {
        l.header = header;
        l.footer = footer;
    }));
    banded.showAll({ 0, 40 });
    EXPECT_EQ(banded.session.bands(), (StaticBands { 24, 16 }));
    // The region is the part that scrolls, without the 24 rows above and the 16 below it.
    EXPECT_EQ(banded.session.regionHeight(), 200);
}

// The button stays at rows 100..<120 of the view while the page moves beneath it, so it covers
// other page rows in each frame. It must not be copied into the image again by a repair or a
// refresh.
TEST(ScrollingSession, FloatingButtonIsLeftOutOfRepairAndRefresh)
{
    // Bins 7 to 9 (columns 133..<190) hold the button; its samples fill bins 8 and 9.
    const QRect button(150, 100, 40, 20);
    Capture capture(plainPage(), with([&](Layout& l) {
        l.viewRows = 300;
        l.button = button;
    }));
    capture.showAll({ 0, 45, 115, 215 });

    // Three moves: the button's cells are persistent, and the mask reaches 16 rows around them in their bins.
    const std::vector<bool> mask = capture.session.notFollowingMask(16, 300);
    // The mask runs row by row with 16 bins to a row. Reading a std::vector<bool> gives a proxy
    // object, hence the cast.
    auto masked = [&](int row, int bin) { return bool(mask[size_t(bin + 16 * row)]); };
    // The mask covers rows 100 - 16 = 84 to 119 + 16 = 135; one row further on either side is
    // clear.
    for (int bin : { 8, 9 }) {
        EXPECT_TRUE(masked(84, bin) && masked(110, bin) && masked(135, bin)) << bin;
        EXPECT_FALSE(masked(83, bin) || masked(136, bin)) << bin;
    }
    // The button covers just 2 of bin 7's 19 columns, so that bin stays in use.
    EXPECT_FALSE(masked(110, 7) || masked(110, 10));

    // Redraws the rows in view from the last frame, at page row 215. Its button lies over page
    // rows 315..<335, and without the mask it would be drawn there.
    capture.session.refreshVisibleRows();
    const PixelFrame image = capture.image();
    // The button's bins are left out of this comparison, as the first frame's button is still in
    // the image. The height is 215 + 300 = 515.
    EXPECT_EQ(difference(image, rows(plainPage(), 0, 515), 0, ColumnRange { 133, 190 }), "");
    // The button shows where the first frame put it, and nowhere else in its bins.
    const ColumnRange buttonBins { 152, 190 };
    // Columns 152..<190 are 38 of the button's 40; the other two lie in bin 7.
    EXPECT_EQ(pixelsOf(image, { 200, 90, 30 }, 100, 120, buttonBins), 38 * 20);
    EXPECT_EQ(pixelsOf(image, { 200, 90, 30 }, 120, image.height(), buttonBins), 0);
}

TEST(ScrollingSession, PassingChangeInNewRowsIsRepairedFromTheReference)
{
    // A box shows in one frame only, in rows that frame appends (page rows 160..<175), over bins 8 and 9.
    Capture capture(plainPage(), {});
    capture.showAll({ 0 });
    // View rows 100..<115 at page row 60 are page rows 160..<175. The first frame is stitched down
    // to row 160, so the box sits at the top of the 60 rows this frame appends.
    capture.layout.button = QRect(152, 100, 38, 15);
    EXPECT_EQ(capture.show(60), Outcome::appended(60));
    capture.layout.button.reset();
    // The same page rows are now at view rows 40..<55 without the box, which lets the session see
    // that they changed and replace them.
    EXPECT_EQ(capture.show(120), Outcome::appended(60));
    EXPECT_EQ(difference(capture.image(), rows(plainPage(), 0, 320)), "");
}

TEST(ScrollingSession, BinsThatDoNotFollowAreSetAsideUnlessMostDo)
{
    // With 16 columns ignored, 272 leaves 256, or 16 columns a bin. Columns 80..<160 are then bins
    // 5 to 9, and 32..<176 are bins 2 to 10.
    const PixelFrame page = textPage(272, 600, 3);
    struct Case {
        const char* name;
        std::pair<int, int> columns;
        // Empty when no bin is set aside, as when more than half of them fail to follow the page.
        std::optional<std::vector<bool>> stuck;
    };
    std::vector<bool> fiveOfSixteen(16, false);
    std::fill(fiveOfSixteen.begin() + 5, fiveOfSixteen.begin() + 10, true);
    const Case cases[] = {
        { "a video over 5 of 16 bins", { 80, 160 }, fiveOfSixteen },
        { "a video over 9 of 16 bins", { 32, 176 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture(page, with([&](Layout& l) { l.flickerColumns = c.columns; }));
        // The moves have to be found in both cases, even with 9 of 16 bins changing in every
        // frame.
        capture.showAll({ 0, 40, 90, 150, 190 });
        EXPECT_EQ(capture.session.stuckBins(), c.stuck);
    }
}

TEST(ScrollingSession, RepetitiveRowsNeverGiveAWrongOffset)
{
    const PixelFrame page = uniqueThenRepeating(320, 1200, 300);
    // The outcomes that place nothing. An appended or scrolledBack would be an offset chosen among
    // equals, and a wrong one would damage the image for good.
    auto isAllowed = [](const Outcome& o) {
        return o == Outcome::started() || o == Outcome::noMovement()
            || o == Outcome::rejected(OffsetRejection::ambiguous);
    };
    // Nothing stitched yet: the frames are skipped and the first one kept.
    Capture fresh(page, {});
    for (int row : { 400, 437, 470, 496, 531, 450 })
        EXPECT_PRED1(isAllowed, fresh.show(row)) << row;
    // Index 0 rebuilds the frame as it was first shown: had a later one taken its place, the image
    // would differ.
    EXPECT_EQ(fresh.session.image(), frameAt(page, 400, {}, 0));

    // Stitching, then only repeated lines in view: rejected.
    Capture stitching(page, {});
    stitching.showAll({ 0, 80, 160, 240 });
    for (int row : { 320, 350, 390 })
        EXPECT_PRED1(isAllowed, stitching.show(row)) << row;
    // The refused frames added nothing: committed rows still end at 240 + 200 - 40 = 400.
    EXPECT_EQ(stitching.session.committed(), 240 + 160);
}

TEST(ScrollingSession, FallbackPlacesRepeatedRowsByTheirFewDistinctOnes)
{
    // Frames of odd index are lifted by 4 in four bins: every row costs 1.0 even at the true offset, so no offset
    // stands out by cost; only the true one keeps the distinct rows the same.
    const PixelFrame page = repeatedRowsWithDistinctBlocks(800);
    // A lift of 4 in four of 16 bins averages 4 × 4 / 16 = 1.0 a row, the cost named above.
    const Layout layout = with([](Layout& l) {
        l.viewRows = 240;
        l.oddFrameLift = 4;
    });
    Capture capture(page, layout);
    // Moves of 30 and 36, each between a lifted frame and one that is not.
    capture.showAll({ 0, 30, 66 });

    // Built with the indices they had in the capture, so the second one is lifted here too.
    const PixelFrame first = frameAt(page, 0, layout, 0);
    const PixelFrame second = frameAt(page, 30, layout, 1);
    // One chunk and 16 ignored columns, matching how the capture set up its session.
    auto signatures
        = [](const PixelFrame& f) { return RowSignatures(f.width(), f.height(), 4, f.rowBytes(0, f.height()), 1, 16); };
    RowMatchOffsetEstimator withoutFallback;
    // No frame of 240 rows can have a million rows the same, so the fallback never applies. That
    // the same pair is now ambiguous shows that the fallback placed it above.
    withoutFallback.minSameRows = 1'000'000;
    EXPECT_EQ(withoutFallback.estimate(signatures(first), signatures(second), 0, 0, BinSelection::all()).result,
        OffsetResult(OffsetRejection::ambiguous));
}

TEST(ScrollingSession, JumpsRestartsStillnessAndSize)
{
    {
        SCOPED_TRACE("a jump larger than the view");
        Capture capture(plainPage(), {});
        capture.showAll({ 0, 100 });
        // 400 rows on, more than the 200 in view: the two frames share no row.
        const Outcome jump = capture.show(500);
        EXPECT_EQ(jump.kind, Outcome::Kind::rejected);
        EXPECT_TRUE(capture.session.lastDiagnosis());
        // Placed from page row 100, the last accepted: 230 - 100 = 130. Had the refused frame
        // become the reference, this would be a move up.
        EXPECT_EQ(capture.show(230), Outcome::appended(130));
        EXPECT_EQ(difference(capture.image(), rows(plainPage(), 0, 430)), "");
    }
    {
        SCOPED_TRACE("before anything is stitched, a frame that cannot be placed is skipped");
        const PixelFrame other = textPage(320, 600, 42);
        Capture capture(plainPage(), {});
        capture.show(0);
        // Serves to cut a view of the other page; that view goes into the first capture's session.
        Capture next(other, {});
        EXPECT_EQ(capture.session.add(next.frame(0)).kind, Outcome::Kind::rejected);
        EXPECT_TRUE(capture.session.lastDiagnosis());
        // 80 rows from the first frame, which was kept when the stranger was skipped.
        EXPECT_EQ(capture.show(80), Outcome::appended(80));
        EXPECT_EQ(difference(capture.image(), rows(plainPage(), 0, 280)), "");
    }
    {
        SCOPED_TRACE("expects still");
        Capture capture(plainPage(), {});
        capture.showAll({ 0, 60 });
        // From here on a move is reported with its distance but not stitched.
        capture.session.setExpectsStill(true);
        EXPECT_EQ(capture.show(72), Outcome::heldStill(12));
        EXPECT_EQ(capture.session.committed(), 60 + 160);
        // Back at row 60 there is no movement, so the held frame at 72 did not become the
        // reference.
        EXPECT_EQ(capture.show(60), Outcome::noMovement());
        capture.session.setExpectsStill(false);
        EXPECT_EQ(capture.show(120), Outcome::appended(60));
        EXPECT_EQ(difference(capture.image(), rows(plainPage(), 0, 320)), "");
    }
    {
        SCOPED_TRACE("a frame of another size mid-capture");
        Capture capture(plainPage(), {});
        capture.showAll({ 0, 60 });
        EXPECT_EQ(capture.show(500).kind, Outcome::Kind::rejected);
        const std::optional<OffsetDiagnosis> diagnosis = capture.session.lastDiagnosis();
        ASSERT_TRUE(diagnosis);
        // 300 columns instead of 320. The size is refused before any offset is looked for, so the
        // diagnosis of the refusal before it stays in place.
        EXPECT_EQ(
            capture.session.add(capture.frame(120).columns(0, 300)), Outcome::rejected(OffsetRejection::sizeMismatch));
        EXPECT_EQ(capture.session.lastDiagnosis(), diagnosis);
        // The odd frame left the session usable: 60 rows from the last accepted one, at row 60.
        EXPECT_EQ(capture.show(120), Outcome::appended(60));
    }
}

TEST(ScrollingSession, HeightLimit)
{
    const PixelFrame page = textPage(48, 30'500, 3);
    // 48 columns less the 16 ignored leave two for each bin. A view of 240 rows can be placed up
    // to 192 away, so steps of 180 are within reach.
    Capture capture(page, with([](Layout& l) { l.viewRows = 240; }), {}, 30'000);
    capture.show(0);
    int row = 0;
    // Set to what the loop waits on, so that it runs a first time.
    Outcome outcome = Outcome::appended(180);
    // Ends at the first outcome that is not a full step, be it the limit or a failed match; the
    // checks below tell which.
    while (outcome == Outcome::appended(180)) {
        row += 180;
        outcome = capture.show(row);
    }
    // 29,700 + 240 + 180 would pass 30,000.
    EXPECT_EQ(row, 29'700 + 180);
    EXPECT_EQ(outcome, Outcome::limitReached());
    // These smaller steps would pass the limit as well: 29,700 + 100 + 240 = 30,040.
    EXPECT_EQ(capture.show(29'700 + 100), Outcome::limitReached());
    EXPECT_EQ(capture.show(29'700 + 150), Outcome::limitReached());
    // The frame that did not fit is left out whole: 29,700 + 240 rows remain.
    EXPECT_EQ(capture.session.height(), 29'940);
    EXPECT_EQ(difference(capture.image(), rows(page, 0, 29'940)), "");
}

TEST(ScrollingSession, FirstFramesAndCommittedRows)
{
    Capture capture(plainPage(), {});
    EXPECT_EQ(capture.session.height(), 0);
    EXPECT_EQ(capture.show(0), Outcome::started());
    EXPECT_EQ(capture.session.height(), 200);
    // The rows that scroll are not known before something has moved.
    EXPECT_EQ(capture.session.regionHeight(), std::nullopt);
    EXPECT_EQ(capture.show(0), Outcome::noMovement());
    // A frame without movement is not counted.
    EXPECT_EQ(capture.session.acceptedFrames(), 1);
    EXPECT_EQ(capture.image(), frameAt(plainPage(), 0, {}, 0)) << "never moved: the first frame";

    // The first move stitches the first frame down to B − minimum overlap, then dy more rows.
    EXPECT_EQ(capture.show(57), Outcome::appended(57));
    // 217 rows. The last 40 of the view are held back until a later frame confirms or replaces
    // them, but the height already includes them: 217 + 40 = 257.
    EXPECT_EQ(capture.session.committed(), 57 + 200 - 40);
    EXPECT_EQ(capture.show(7), Outcome::scrolledBack(-50));
    EXPECT_EQ(capture.show(57), Outcome::appended(50));
    // Moving back and down again crosses rows already stitched, so nothing is added.
    EXPECT_EQ(capture.session.committed(), 57 + 200 - 40);
    EXPECT_EQ(capture.session.acceptedFrames(), 3);
    EXPECT_EQ(capture.session.height(), 257);
}

TEST(ScrollingSession, BandUnderTwiceTheMinimumOverlap)
{
    // 14 rows: a minimum overlap of 8, offsets up to 6, and no rows for the column checks' follow test.
    Capture capture(plainPage(), with([](Layout& l) { l.viewRows = 14; }));
    // The moves are 3, 5, -3 and 6; the last is the furthest a band of 14 rows with 8 overlapping
    // allows.
    capture.showAll({ 0, 3, 8, 5, 11 });
    EXPECT_EQ(capture.session.columns(), (ColumnRange { 0, 320 }));
    // The last view ends at row 11 + 14 = 25.
    EXPECT_EQ(difference(capture.image(), rows(plainPage(), 0, 25)), "");
}

// Drives the session directly with one byte a pixel, and has a callback confirm each offset before
// the frame is used.
TEST(ScrollingSession, GreyFramesPreviewAndCrossCheck)
{
    // A grey page: the luma of the text page.
    QByteArray grey;
    const PixelFrame& page = plainPage();
    for (qsizetype i = 0; i < page.bytes().size(); i += 4) {
        const auto* p = reinterpret_cast<const uchar*>(page.bytes().constData() + i);
        grey.append(char((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8));
    }
    const PixelFrame greyPage = PixelFrame::fromGray(320, 1000, grey);

    std::vector<int> checked;
    bool agree = false;
    // Called with two frames and the offset found between them; returning false refuses the frame.
    // The flag is captured by reference, so the test can change the answer midway.
    ScrollingSession session([&](const PixelFrame&, const PixelFrame&, int dy) {
        checked.push_back(dy);
        return agree;
    });
    session.setPreviewFactor(2);
    auto show = [&](int row) {
        const std::span<const uchar> bytes = greyPage.rowBytes(row, row + 200);
        // This QByteArray constructor copies the rows, so the session gets bytes that do not point
        // into the page.
        return session.addGray(320, 200, QByteArray(reinterpret_cast<const char*>(bytes.data()), 320 * 200));
    };
    EXPECT_EQ(show(0), Outcome::started());
    EXPECT_EQ(show(57), Outcome::rejected(OffsetRejection::crossCheckFailed));
    // A failed cross-check leaves the session as it was, which is why the same frame can be placed
    // at the second try.
    EXPECT_EQ(session.committed(), 0);
    agree = true;
    EXPECT_EQ(show(57), Outcome::appended(57));
    // Asked once for each try at 57 and not for the first frame, which has nothing to be compared
    // with.
    EXPECT_EQ(checked, (std::vector<int> { 57, 57 }));
    EXPECT_EQ(difference(session.image().value(), rows(greyPage, 0, 257)), "");

    // The preview: 2 × 2 means of the stitched rows, the bottom overlap left out.
    const auto preview = session.previewFrame();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 160);
    // 57 + 200 - 40 = 217 committed rows give 108; the odd row at the end is left out, so 107 is
    // the last preview row.
    EXPECT_EQ(preview->height(), 217 / 2);
    for (int y : { 0, 50, 107 }) {
        for (int x : { 0, 99, 159 }) {
            // char may be signed: without the cast to uchar, levels above 127 would enter the sum
            // as negative numbers.
            const auto at = [&](int px, int py) { return int(uchar(grey[qsizetype(py) * 320 + px])); };
            const int mean
                = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
            EXPECT_EQ(int(preview->rowBytes(y, y + 1)[size_t(x)]), mean) << x << "," << y;
        }
    }
}

namespace {

/// 240 rows in view: a frame is placed at most 192 rows from the one before.
Layout chatView()
{
    return with([](Layout& l) { l.viewRows = 240; });
}

} // namespace

// Messages that look alike fit at several offsets, and the wheel notches noted before a frame say
// which of them is meant. With that help the page must be saved whole.
TEST(ScrollingSession, IdenticalBlocksAreSavedWholeOrTheFramesAreRefused)
{
    // The page row at the top of the view when the view has reached the end of the page.
    const int lastRow = chatPage().height() - 240;
    struct Case {
        const char* name;
        int notchPixels;
        /// Notches turned before each frame, over and over.
        std::vector<int> notches;
    };
    const Case cases[] = {
        { "a notch as tall as a message, one a frame", 60, { 1 } },
        { "a notch of 45 px, one a frame", 45, { 1 } },
        { "bursts of up to three notches between frames", 45, { 1, 3, 2, 1, 3, 2 } },
        { "some frames drawn before their notch", 50, { 1, 0, 2, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture(chatPage(), chatView());
        capture.show(0);
        int row = 0;
        int shown = 0;
        // Goes on until the end of the page has been shown, starting the list of notches over when
        // it runs out.
        for (size_t i = 0; shown < lastRow; ++i) {
            const int turned = c.notches[i % c.notches.size()];
            // Noted before the frame is added, as the notches belong to the move that frame shows.
            capture.session.noteWheel(turned);
            // At the end the page stops short of what the notches announce, so the last move can
            // be smaller than their sum.
            row = std::min(row + turned * c.notchPixels, lastRow);
            // "Drawn before its notch": a notch turned with no frame (0 in the list) shows in the next one.
            if (turned == 0)
                continue;
            const Outcome outcome = capture.show(row);
            // A refusal or a move upwards ends the test at once, since the frames after it would
            // be measured from another place.
            ASSERT_TRUE(outcome.kind == Outcome::Kind::appended || outcome.kind == Outcome::Kind::noMovement)
                << "at page row " << row;
            shown = row;
        }
        EXPECT_EQ(difference(capture.image(), chatPage()), "");
        EXPECT_EQ(capture.session.mismatchedFrames(), 0);
    }
}

TEST(ScrollingSession, APageThatMovedOutOfReachAmongIdenticalBlocksIsFoundOnlyWhereItIs)
{
    {
        SCOPED_TRACE("a burst past the overlap, then back by hand");
        Capture capture(chatPage(), chatView());
        capture.show(0);
        int row = 0;
        // Ten notches of 45 put the page at row 450.
        for (int i = 0; i < 10; ++i) {
            capture.session.noteWheel(1);
            EXPECT_EQ(capture.show(row += 45), Outcome::appended(45));
        }
        // Six notches at once carry the page 270 rows, past the 192 a frame can be placed within.
        capture.session.noteWheel(6);
        // The same view three times: repeating it must not wear down the refusal.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(capture.show(row + 270).kind, Outcome::Kind::rejected);
        capture.session.noteWheel(1);
        // Seven notches are now pending, 7 × 45 = 315 rows from the last frame placed.
        EXPECT_EQ(capture.show(row + 315).kind, Outcome::Kind::rejected);
        // Three notches back: the page is 180 rows on from the last frame placed, within reach again.
        capture.session.noteWheel(-3);
        // 7 - 3 = 4 notches, or 180 rows. The notches of the refused frames must have been added
        // up for this to fit.
        EXPECT_EQ(capture.show(row + 180), Outcome::appended(180));
        row += 180;
        while (row < chatPage().height() - 240) {
            capture.session.noteWheel(1);
            row = std::min(row + 45, chatPage().height() - 240);
            EXPECT_EQ(capture.show(row).kind, Outcome::Kind::appended);
        }
        // No message is missing or doubled where the frames were refused.
        EXPECT_EQ(difference(capture.image(), chatPage()), "");
    }
    {
        SCOPED_TRACE("scrolled without notches, half a message a frame");
        Capture capture(chatPage(), chatView());
        capture.show(0);
        // Frames among the identical messages fit every half message: they are refused, and once the last
        // messages show, the frame kept last is too far behind to be placed through the repeats it shows.
        int refusedInARow = 0;
        // No notches are noted here, so the rows alone have to decide.
        for (int row = 30; row <= chatPage().height() - 240; row += 30) {
            const Outcome outcome = capture.show(row);
            // Counts the refusals since the last frame that was not refused.
            refusedInARow = outcome.kind == Outcome::Kind::rejected ? refusedInARow + 1 : 0;
        }
        const PixelFrame image = capture.image();
        // Its height depends on how many frames were placed, so it is compared with as many rows
        // from the top of the page.
        EXPECT_EQ(difference(image, rows(chatPage(), 0, image.height())), "") << "the rows kept are the page's";
        // At least the last four frames were refused, so the end of the page was not joined on at
        // a guessed place.
        EXPECT_GT(refusedInARow, 3) << "the page stays lost to the end";
    }
}
