/*
 * Checks which row offset the estimator finds between two frames reduced to row signatures, and
 * how it refuses pairs that cannot be placed. The helpers make rows of 16 grey bins from a seed,
 * cut a reference and a shifted current frame from the same rows, and pass both through
 * graySignatures, so the right answer is known by construction. A positive dy means that the
 * current frame shows rows further down. The tests go on to the diagnosis, its text, and the
 * choice of bins that take part.
 */
#include "ScrollingKit/RowMatchOffsetEstimator.h"

#include "SyntheticPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using Synthetic::graySignatures;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

/// Rows of 16 random grey bins: every row is detailed and unlike every other.
Rows randomRows(int count, uint32_t seed)
{
    // The standard fixes what std::mt19937 yields for a seed but not what the library's
    // distributions make of it, so taking the remainder gives the same rows with every standard
    // library.
    std::mt19937 random(seed);
    Rows rows(size_t(count), std::vector<uint8_t>(16));
    for (auto& row : rows) {
        for (auto& value : row)
            value = uint8_t(random() % 256);
    }
    return rows;
}

/// Rows whose bins wander a few levels from row to row, as screen content does: neighbouring offsets cost little,
/// so a search at stride 2 still lands next to an odd offset.
Rows walkingRows(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    Rows rows(size_t(count), std::vector<uint8_t>(16));
    std::vector<int> level(16, 128);
    for (auto& row : rows) {
        for (size_t b = 0; b < 16; ++b) {
            // A step of -4 to 4. The clamp keeps the level within a byte; without it the cast
            // below could wrap 255 to 0 and put a jump between neighbouring rows.
            level[b] = std::clamp(level[b] + int(random() % 9) - 4, 0, 255);
            row[b] = uint8_t(level[b]);
        }
    }
    return rows;
}

// Nothing is checked here: from must not be negative, and from + count must not pass the number of
// rows.
Rows slice(const Rows& rows, int from, int count)
{
    return Rows(rows.begin() + from, rows.begin() + from + count);
}

/// A reference of `count` rows and a current frame whose row r shows the reference's row r + dy.
std::pair<RowSignatures, RowSignatures> moved(const Rows& page, int count, int dy)
{
    // With a negative dy the reference starts lower, so that the current frame starts at row 0: dy
    // = -37 gives reference rows from 37 and current rows from 0. The page needs count + |dy|
    // rows.
    const int start = std::max(0, -dy);
    return { graySignatures(slice(page, start, count)), graySignatures(slice(page, start + dy, count)) };
}

const RowMatchOffsetEstimator estimator;

} // namespace

// The band slides by dy while the top and bottom rows around it stay put, as a fixed header and
// footer would.
TEST(RowMatchOffsetEstimator, FindsTheOffset)
{
    struct Case {
        int band;
        int dy;
        int top;
        int bottom;
    };
    // Bands of 400 rows and more are searched at stride 2: an odd offset is found by the refinement.
    const Case cases[] = { { 240, 37, 0, 0 }, { 240, -37, 0, 0 }, { 1000, 37, 0, 0 }, { 1000, -37, 0, 0 },
        { 1000, 0, 0, 0 }, { 240, 0, 0, 0 }, { 9, 1, 0, 0 }, { 9, -1, 2, 3 } };
    // The slices below stay inside these 1200 rows: the lowest ends at 100 + 37 + 1000 = 1137, and
    // the highest starts at 100 - 37 = 63.
    const Rows page = walkingRows(1200, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << ", dy " << c.dy);
        Rows reference = randomRows(c.band + c.top + c.bottom, 2);
        // Copied before the band is written, so the rows outside the band are identical in both
        // frames and would speak for offset 0 if they were matched too.
        Rows current = reference;
        const Rows content = slice(page, 100, c.band);
        const Rows shifted = slice(page, 100 + c.dy, c.band);
        std::copy(content.begin(), content.end(), reference.begin() + c.top);
        std::copy(shifted.begin(), shifted.end(), current.begin() + c.top);
        const auto estimation = estimator.estimate(
            graySignatures(reference), graySignatures(current), c.top, c.bottom, BinSelection::all());
        // The overlap is an exact copy, so the numbers beside the offset can be compared exactly,
        // without a tolerance.
        EXPECT_EQ(estimation.result, OffsetResult(OffsetEstimate { c.dy, 0.0f, 1.0f }));
        EXPECT_EQ(estimation.diagnosis.bestOffset, c.dy);
        EXPECT_EQ(estimation.diagnosis.movingBins, 16);
    }
}

TEST(RowMatchOffsetEstimator, RefusesWhatCannotBePlaced)
{
    const Rows page = randomRows(300, 3);
    Rows repeating;
    // With a period of 24 rows, a true move of 30 looks the same as 6 or -18, so no single offset
    // can be named.
    const Rows tile = randomRows(24, 4);
    for (int i = 0; i < 300; ++i)
        repeating.push_back(tile[size_t(i % 24)]);
    // Every offset fits equal rows equally well, so a perfect match proves nothing here.
    const Rows flat(240, std::vector<uint8_t>(16, 128));
    struct Case {
        const char* name;
        RowSignatures reference;
        RowSignatures current;
        OffsetRejection rejection;
    };
    // The 8-row band is refused although its one-row shift is exact; the 9-row bands in the test
    // above are placed.
    const Case cases[] = {
        { "a band of 8 rows", graySignatures(slice(page, 0, 8)), graySignatures(slice(page, 1, 8)),
            OffsetRejection::ambiguous },
        { "lines repeating every 24 rows", moved(repeating, 240, 30).first, moved(repeating, 240, 30).second,
            OffsetRejection::ambiguous },
        { "only flat rows", graySignatures(flat), graySignatures(flat), OffsetRejection::ambiguous },
        { "unrelated frames", graySignatures(slice(page, 0, 240)), graySignatures(randomRows(240, 5)),
            OffsetRejection::noMatch },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            estimator.estimate(c.reference, c.current, 0, 0, BinSelection::all()).result, OffsetResult(c.rejection));
    }
}

// Covers results that come without a search, and the rounding in the diagnosis text.
TEST(RowMatchOffsetEstimator, SizeMismatchAndDiagnosisText)
{
    const Rows page = randomRows(20, 6);
    // Ten rows against eleven: the sizes are refused before the bins are counted, hence "0 of 0
    // bins" in the text.
    const auto estimation = estimator.estimate(
        graySignatures(slice(page, 0, 10)), graySignatures(slice(page, 0, 11)), 0, 0, BinSelection::all());
    EXPECT_EQ(estimation.result, OffsetResult(OffsetRejection::sizeMismatch));
    EXPECT_EQ(
        estimation.diagnosis.description(), "best offset 0 px at cost 0.00, 0% rows the same, 0 of 0 bins moving");

    const OffsetDiagnosis diagnosis { 12, 0.314f, {}, 0.87f, 16, 16 };
    EXPECT_EQ(diagnosis.description(), "best offset 12 px at cost 0.31, 87% rows the same, 16 of 16 bins moving");
    // 0.125 is exactly 12.5%, a tie that goes up to 13; rounding halves to even would print 12.
    const OffsetDiagnosis half { -3, 2.0f, {}, 0.125f, 15, 32 };
    EXPECT_EQ(half.description(), "best offset -3 px at cost 2.00, 13% rows the same, 15 of 32 bins moving");

    // The sizes agree but the band is too short to search: the bin total of 16 is filled in, the
    // other numbers stay zero.
    const auto tiny = estimator.estimate(
        graySignatures(slice(page, 0, 8)), graySignatures(slice(page, 0, 8)), 0, 0, BinSelection::all());
    EXPECT_EQ(tiny.diagnosis, (OffsetDiagnosis { 0, 0.0f, {}, 0.0f, 0, 16 }));
}

TEST(RowMatchOffsetEstimator, BinSelections)
{
    const Rows page = randomRows(300, 7);
    // The current frame ends at row 25 + 240 = 265, within the page's 300 rows.
    const auto [reference, current] = moved(page, 240, 25);

    // A mask of the wrong length acts like every bin.
    const auto all = estimator.estimate(reference, current, 0, 0, BinSelection::all());
    const auto wrongLength = estimator.estimate(reference, current, 0, 0, BinSelection::moving(std::vector(15, true)));
    EXPECT_EQ(wrongLength.result, all.result);
    EXPECT_EQ(wrongLength.diagnosis, all.diagnosis);

    std::vector<bool> mask(16, true);
    // The bins left still match exactly at 25, so dropping one changes the diagnosis but not the
    // estimate.
    mask[3] = false;
    const auto masked = estimator.estimate(reference, current, 0, 0, BinSelection::moving(mask));
    EXPECT_EQ(masked.result, OffsetResult(OffsetEstimate { 25, 0.0f, 1.0f }));
    EXPECT_EQ(masked.diagnosis.used, mask);
    EXPECT_EQ(masked.diagnosis.movingBins, 15);

    // Nothing changed: no bin is in use, and the answer is "still" when there is detail to say so.
    const auto still = estimator.estimate(reference, reference, 0, 0, BinSelection::changed());
    EXPECT_EQ(still.result, OffsetResult(OffsetEstimate { 0, 0.0f, 1.0f }));
    EXPECT_EQ(still.diagnosis.movingBins, 0);
    EXPECT_EQ(still.diagnosis.used, std::vector(16, false));
    // These frames are unchanged as well, but without detail a page that moved would look the
    // same, so "still" cannot be claimed.
    const RowSignatures flat = graySignatures(Rows(240, std::vector<uint8_t>(16, 90)));
    EXPECT_EQ(
        estimator.estimate(flat, flat, 0, 0, BinSelection::changed()).result, OffsetResult(OffsetRejection::ambiguous));

    // Only the bins that changed: a static side bar in bins 0 and 1 is left out.
    Rows sideBarReference = slice(page, 30, 240);
    Rows sideBarCurrent = slice(page, 30 + 25, 240);
    // The same values go into both frames, so the bar stands still while the page moves by 25.
    // They differ from row to row, wrapping at 256, so the bar has detail of its own that would
    // fit offset 0.
    for (int r = 0; r < 240; ++r) {
        for (int b = 0; b < 2; ++b)
            sideBarCurrent[size_t(r)][size_t(b)] = sideBarReference[size_t(r)][size_t(b)] = uint8_t(r * 7 + b * 50);
    }
    const auto changed = estimator.estimate(
        graySignatures(sideBarReference), graySignatures(sideBarCurrent), 0, 0, BinSelection::changed());
    EXPECT_EQ(changed.result, OffsetResult(OffsetEstimate { 25, 0.0f, 1.0f }));
    EXPECT_EQ(changed.diagnosis.movingBins, 14);
}
