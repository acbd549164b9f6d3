/*
 * Checks time as a whole number of ticks over a timescale, with two infinities and an invalid
 * value beside the ordinary ones. Comparison and arithmetic have to stay exact in integers;
 * rounding is accepted only where no shared timescale fits or a conversion asks for a coarser one.
 */
#include "Platform/Media/MediaTime.h"

#include <gtest/gtest.h>

#include <limits>

using Media::MediaTime;

namespace {

const MediaTime inf = MediaTime::positiveInfinity();
const MediaTime ninf = MediaTime::negativeInfinity();
const MediaTime bad = MediaTime::invalid();

} // namespace

TEST(MediaTime, ComparesExactlyAcrossTimescalesWithInvalidLastAndTheInfinitiesAtTheEnds)
{
    // 1001/30000 s and 1/48000 steps meet exactly; a double would not tell these apart.
    EXPECT_EQ(MediaTime(1001, 30000), MediaTime(1601600, 48000000));
    // Cross-multiplied, 1000000000 stands against 1000000002 here and against 999999999 in the
    // next line.
    EXPECT_LT(MediaTime(1, 3), MediaTime(333333334, 1000000000));
    EXPECT_GT(MediaTime(1, 3), MediaTime(333333333, 1000000000));
    // As doubles these two would round to the same number.
    EXPECT_LT(MediaTime(std::numeric_limits<qint64>::max() - 1, 1), MediaTime(std::numeric_limits<qint64>::max(), 1));
    EXPECT_EQ(MediaTime(0, 600), MediaTime::zero());

    const MediaTime ordered[] = { ninf, MediaTime(-5, 1), MediaTime(0, 1), MediaTime(7, 2), inf, bad };
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(ordered[i], ordered[i + 1]) << ordered[i].description().toStdString();
        // Invalid equals itself, unlike a floating-point NaN.
        EXPECT_EQ(ordered[i], ordered[i]);
    }
    EXPECT_EQ(MediaTime(5, 0), bad);
    EXPECT_FALSE(MediaTime().isValid());
}

TEST(MediaTime, SumsAndDifferencesStayExactAndFollowTheRulesOfInfinity)
{
    struct Case {
        MediaTime a, b, sum, difference;
    };
    // In the first row 1/30 becomes 1600/48000, so one tick more or less gives 1601 and 1599.
    const Case cases[] = {
        { MediaTime(1, 30), MediaTime(1, 48000), MediaTime(1601, 48000), MediaTime(1599, 48000) },
        { MediaTime(10, 1), MediaTime(4, 1), MediaTime(14, 1), MediaTime(6, 1) },
        { MediaTime(3, 2), inf, inf, ninf },
        { inf, inf, inf, bad },
        { ninf, inf, bad, ninf },
        { bad, MediaTime(1, 1), bad, bad },
        // Past the 64-bit range the result is the infinity of its sign.
        { MediaTime(std::numeric_limits<qint64>::max(), 1), MediaTime(1, 1), inf, MediaTime(std::numeric_limits<qint64>::max() - 1, 1) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a + c.b, c.sum) << c.a.description().toStdString() << " + " << c.b.description().toStdString();
        EXPECT_EQ(c.a - c.b, c.difference) << c.a.description().toStdString() << " - " << c.b.description().toStdString();
    }
    // Timescales whose common multiple does not fit 32 bits: the finer one, rounded.
    const MediaTime odd = MediaTime(1, 1000003) + MediaTime(1, 999983);
    // In the finer scale the second term is about 1.00002 ticks, so the sum rounds to 2.
    EXPECT_EQ(odd.timescale(), 1000003);
    EXPECT_EQ(odd.value(), 2);
    // Two thirds of a tick goes to the nearest whole one, away from zero for either sign;
    // truncation would give 0.
    EXPECT_EQ(MediaTime(1, 3).convertedTo(2), MediaTime(1, 2));
    EXPECT_EQ(MediaTime(-1, 3).convertedTo(2), MediaTime(-1, 2));
    EXPECT_EQ(MediaTime::fromSeconds(2.5, 10), MediaTime(25, 10));
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 10).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(1e300, 1000).isPositiveInfinity());
}
