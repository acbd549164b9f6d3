// Pages that scroll smoothly, as browsers draw them: every notch an eased move of its own length, notches that
// come quickly, a stream that skips frames and a page that ends in a short move. Each capture's image is the page,
// or the session says where it may not be.
#include "ScrollingKit/ScrollingSession.h"

#include "SmoothScrolling.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Synthetic;

namespace SmoothPages {

/// A header and a footer that stay, 300 page rows between them.
Layout articleView()
{
    Layout layout;
    layout.viewRows = 300;
    layout.header = textPage(320, 40, 91);
    layout.footer = textPage(320, 36, 92);
    return layout;
}

/// Identical boxes over 960 rows, more than three times what the view shows of the page.
const PixelFrame& longRun()
{
    static const PixelFrame page = articlePage(20);
    return page;
}

/// Identical boxes over 192 rows: whatever the view shows of them, something of the page's own shows too.
const PixelFrame& shortRun()
{
    static const PixelFrame page = articlePage(4);
    return page;
}

int lastRow(const PixelFrame& page) { return page.height() - articleView().viewRows; }

struct Run {
    /// The image is the page down to where the last frame showed it.
    bool whole = false;
    /// The session says where the image may not be the page.
    bool said = false;
    std::string detail;
};

Run capture(const PixelFrame& page, const SmoothScroller& scroller, const std::vector<double>& notchTimes,
    const StreamSettings& stream)
{
    const Layout layout = articleView();
    ScrollingSession session({}, std::nullopt);
    session.setIgnoredTrailingColumns(16);
    const double until = std::max(scroller.restsAt(), notchTimes.empty() ? 0.0 : notchTimes.back()) + 0.5;
    int index = 0;
    int shownRow = 0;
    for (const StreamEvent& event : watch(scroller, notchTimes, {}, until, stream)) {
        session.noteWheel(event.notches);
        if (event.kind == StreamEvent::Kind::rest) {
            session.settled(event.seconds);
            continue;
        }
        shownRow = event.row;
        session.add(frameAt(page, event.row, layout, index++), event.seconds);
    }
    Run run;
    const PixelFrame image = session.image().value();
    const PixelFrame truth = stack({ *layout.header, rows(page, 0, shownRow + layout.viewRows), *layout.footer });
    run.detail = difference(image, truth);
    run.whole = run.detail.empty();
    run.said = !session.doubts().empty();
    return run;
}

struct Tally {
    int whole = 0;
    int said = 0;
    int wrong = 0;
    std::ostringstream details;

    void add(const Run& run, const std::string& name)
    {
        if (run.whole)
            ++whole;
        else if (run.said)
            ++said;
        else {
            ++wrong;
            details << name << ": " << run.detail << "\n";
        }
    }
};

std::string name(int notchPixels, double duration, uint32_t seed)
{
    std::ostringstream out;
    out << notchPixels << " px a notch, eased over " << duration << " s, seed " << seed;
    return out.str();
}

} // namespace SmoothPages

using namespace SmoothPages;

TEST(SmoothScrolling, OneNotchEveryTenthOfASecondIsFollowedOrSaid)
{
    for (const PixelFrame* page : { &shortRun(), &longRun() }) {
        SCOPED_TRACE(page == &shortRun() ? "a run of identical boxes shorter than the view" : "a long run");
        Tally tally;
        for (int notchPixels : { 53, 100, 120 }) {
            for (double duration : { 0.1, 0.15, 0.2 }) {
                for (uint32_t seed = 1; seed <= 3; ++seed) {
                    const int count = lastRow(*page) / notchPixels + 3;
                    const std::vector<double> times = steadyNotches(0.3, 0.1, count, 0.02, seed);
                    SmoothScroller scroller(notchPixels, duration, lastRow(*page));
                    for (double t : times)
                        scroller.notch(t);
                    StreamSettings stream;
                    stream.seed = seed;
                    tally.add(capture(*page, scroller, times, stream), name(notchPixels, duration, seed));
                }
            }
        }
        EXPECT_EQ(tally.wrong, 0) << tally.details.str();
        // Frames that several places fit are placed only where the notches allow one of them; through a run
        // longer than the view, with the page never at rest, that is not enough, and the image says so.
        if (page == &shortRun()) {
            EXPECT_EQ(tally.whole, 27) << tally.said << " said";
        }
    }
}

TEST(SmoothScrolling, NotchesWithPausesAreWholeOrSaid)
{
    Tally tally;
    for (int notchPixels : { 53, 100, 120 }) {
        for (int perBurst : { 1, 2, 5 }) {
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                const int bursts = lastRow(longRun()) / (perBurst * notchPixels) + 2;
                const std::vector<double> times = burstNotches(0.3, 0.8, perBurst, bursts);
                SmoothScroller scroller(notchPixels, 0.15, lastRow(longRun()));
                for (double t : times)
                    scroller.notch(t);
                StreamSettings stream;
                stream.seed = seed;
                tally.add(capture(longRun(), scroller, times, stream),
                    name(notchPixels, 0.15, seed) + ", " + std::to_string(perBurst) + " a burst");
            }
        }
    }
    EXPECT_EQ(tally.wrong, 0) << tally.details.str();
    std::cout << "[          ] notches with pauses: " << tally.whole << " whole, " << tally.said << " said\n";
}

TEST(SmoothScrolling, StepsThatWaitForTheRestAreWholeToTheEnd)
{
    // As Scroll for Me drives a page: as many notches as move at most half of what scrolls, 33 ms apart, and the
    // next step once the page has rested.
    Tally tally;
    for (int notchPixels : { 53, 100, 120 }) {
        for (double duration : { 0.1, 0.2 }) {
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                SmoothScroller scroller(notchPixels, duration, lastRow(longRun()));
                std::vector<double> times;
                const int perStep = std::max(1, 150 / notchPixels);
                double t = 0.3;
                for (int notches = 0; notches * notchPixels < lastRow(longRun()) + 2 * notchPixels;) {
                    for (int i = 0; i < perStep; ++i, ++notches) {
                        times.push_back(t + i * 0.033);
                        scroller.notch(times.back());
                    }
                    t = scroller.restsAt() + 0.45;
                }
                StreamSettings stream;
                stream.seed = seed;
                tally.add(capture(longRun(), scroller, times, stream), name(notchPixels, duration, seed));
            }
        }
    }
    EXPECT_EQ(tally.wrong, 0) << tally.details.str();
    EXPECT_EQ(tally.whole, 12) << tally.said << " said";
}
