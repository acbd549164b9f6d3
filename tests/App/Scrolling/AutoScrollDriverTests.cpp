/*
 * Checks the auto-scroll driver against a fake clock and a fake pointer: where it parks, which
 * wheel notches it posts and what makes it stop. The rig owns the clock, the input and the driver,
 * and collects in lists what the driver logs and reports through its callbacks. A test starts the
 * driver, changes the fake desktop or sends pointer events, and lets runClock move the time in 5
 * ms steps. Nothing timed happens unless a test moves the clock, so delays are exact and cost no
 * real waiting.
 */
#include "App/Scrolling/AutoScrollDriver.h"

#include "Platform/Async/FakeClock.h"
#include "ScrollingFakes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Stop = AutoScrollDriver::Stop;

namespace {

/// A driver over a 400 × 300 point area at (100, 50).
struct DriverRig {
    Async::FakeClock clock;
    FakeScrollInput input;
    QStringList lines;
    QList<Stop> stops;
    QList<bool> stills;
    int settled = 0;
    // Declared last, so it is destroyed first: it works with the clock and the input above, and
    // its callbacks write to the lists.
    std::unique_ptr<AutoScrollDriver> driver;

    explicit DriverRig(std::optional<QRectF> avoiding = std::nullopt, bool scrolledBefore = false)
    {
        // The area spans x 100 to 500 and y 50 to 350. Its centre is therefore (300, 200), the
        // point the tests below expect.
        ScrollingArea area { 7, QRectF(0, 0, 1920, 1080), 1.0, QRectF(100, 50, 400, 300) };
        driver = std::make_unique<AutoScrollDriver>(
            area, QSet<quint32>(), avoiding, AutoScroller(300), scrolledBefore, input, clock);
        driver->log = [this](const QString& line) { lines.append(line); };
        driver->onStop = [this](Stop stop) { stops.append(stop); };
        driver->onExpectStill = [this](bool still) { stills.append(still); };
        driver->onSettled = [this] { ++settled; };
    }
    // Gives false if the driver is still going after runClock's default limit of 60 s of fake
    // time.
    bool runUntilStopped() { return runClock(clock, [this] { return driver->stopped().has_value(); }); }
};

} // namespace

TEST(AutoScrollDriver, Parking)
{
    const QRectF area(100, 50, 400, 300);
    struct Case {
        const char* name;
        std::optional<QRectF> avoiding;
        QPointF expected;
    };
    // The second bar starts at y 400, below the area's end at 350, so it changes nothing. The
    // third covers the centre from y 180, which gives 180 − 12 = 168. For the last, 60 − 12 = 48
    // would lie above the area's top at 50, so the limit of 50 + 4 = 54 applies.
    const Case cases[] = {
        { "centre", std::nullopt, QPointF(300, 200) },
        { "bar elsewhere", QRectF(0, 400, 480, 44), QPointF(300, 200) },
        { "12 points above the bar over the centre", QRectF(60, 180, 480, 44), QPointF(300, 168) },
        { "never closer than 4 points to the top", QRectF(60, 60, 480, 300), QPointF(300, 54) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoScrollDriver::parkingPoint(area, c.avoiding), c.expected) << c.name;
}

TEST(AutoScrollDriver, NoWindowUnderTheAreaStopsAtOnce)
{
    DriverRig rig;
    rig.input.windows = [](const QPointF&) { return std::optional<quint32>(); };
    rig.driver->start();
    // The clock has not moved yet: the stop must come from within start() itself.
    EXPECT_EQ(rig.stops, QList<Stop> { Stop::noWindow });
    EXPECT_TRUE(rig.input.warps.isEmpty());
    EXPECT_EQ(rig.lines,
        QStringList { QStringLiteral("Scrolling capture: auto-scroll stopped by no window under the area after 0 "
                                     "step(s), 0 moved, waited for the page 0 time(s)") });
    // A second stop neither logs nor tells again.
    rig.driver->stop(Stop::captureEnded);
    EXPECT_EQ(rig.stops.size(), 1);
    EXPECT_EQ(rig.lines.size(), 1);
}

TEST(AutoScrollDriver, ParksAtTheRightEdgeAndTriesTheCentreWhenNothingMoves)
{
    // Both runs behave alike up to the stop. Only the reason differs: a page that had scrolled
    // earlier is taken to be at its end, any other not to scroll at all.
    for (const bool scrolledBefore : { false, true }) {
        DriverRig rig(std::nullopt, scrolledBefore);
        rig.driver->start();
        EXPECT_TRUE(rig.driver->atEdge());
        // The area's right edge is at x 500, and the pointer is parked 6 points inside it.
        EXPECT_EQ(rig.driver->parked(), QPointF(494, 200));
        ASSERT_FALSE(rig.lines.isEmpty());
        EXPECT_EQ(rig.lines[0],
            QStringLiteral("Scrolling capture: auto-scroll started, pointer parked at the right edge (494, 200), "
                           "window 5, one notch first, then steps of at most half the part that scrolls"));
        ASSERT_TRUE(rig.runUntilStopped());
        EXPECT_EQ(rig.stops, QList<Stop> { scrolledBefore ? Stop::endOfPage : Stop::doesNotScroll });
        EXPECT_TRUE(rig.lines.contains(
            QStringLiteral("Scrolling capture: auto-scroll moved nothing at the right edge, trying the centre")));
        EXPECT_EQ(rig.driver->parked(), QPointF(300, 200));
        // Two steps at each place, each of one notch forward, as a notch's movement is never seen.
        EXPECT_EQ(rig.driver->scroller().steps(), 4);
        EXPECT_EQ(rig.input.notches, QList<int>(4, 1));
        // One pair for each of the four steps: the page is first not expected to be still, then it
        // is.
        EXPECT_EQ(rig.stills, (QList<bool> { false, true, false, true, false, true, false, true }));
        EXPECT_EQ(rig.settled, 4);
        // Going from the edge to the centre must not end the monitoring; the final stop does,
        // once.
        EXPECT_EQ(rig.input.monitorsStopped, 1);
    }
}

TEST(AutoScrollDriver, WheelOfItsOwnIsIgnoredAnyOtherStops)
{
    DriverRig rig;
    rig.driver->start();
    rig.input.send(Input::PointerEvent::Kind::wheel, true);
    EXPECT_FALSE(rig.driver->stopped());
    rig.input.send(Input::PointerEvent::Kind::wheel, false);
    EXPECT_EQ(rig.stops, QList<Stop> { Stop::scrolledByHand });
    EXPECT_TRUE(rig.lines.last().startsWith(
        QStringLiteral("Scrolling capture: auto-scroll stopped by a scroll by hand (source -1) after ")));
}

TEST(AutoScrollDriver, PointerTouches)
{
    struct Case {
        const char* name;
        int afterMs;
        Input::PointerEvent::Kind kind;
        QPointF pointerMove;
        std::optional<QString> detail;
    };
    // At 200 ms a move of even 30 points is still let pass, while at 810 ms touches count. The
    // move by (2, 2) is about 2.8 points long and stays under the 4 points that stop the driver;
    // (4, 0) reaches them exactly, from x 494 to 498.
    const Case cases[] = {
        { "a move right after the warp", 200, Input::PointerEvent::Kind::moved, QPointF(30, 0), std::nullopt },
        { "a click right after the warp", 200, Input::PointerEvent::Kind::leftDown, QPointF(), std::nullopt },
        { "a small move once settled", 810, Input::PointerEvent::Kind::moved, QPointF(2, 2), std::nullopt },
        { "a move of 4 points once settled", 810, Input::PointerEvent::Kind::moved, QPointF(4, 0),
            QStringLiteral("a move (event 5), pointer at (498, 200), 4 pt away") },
        { "a click once settled", 810, Input::PointerEvent::Kind::rightDown, QPointF(), QStringLiteral("a click") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        rig.driver->start();
        // The condition never holds, so this runs for the full time given.
        runClock(rig.clock, [&] { return false; }, std::chrono::milliseconds(c.afterMs));
        // The pointer is moved before the event is sent, so that the driver finds it at its new
        // place when it handles the event.
        rig.input.at = *rig.input.at + c.pointerMove;
        rig.input.send(c.kind);
        if (!c.detail) {
            EXPECT_FALSE(rig.driver->stopped());
            continue;
        }
        EXPECT_EQ(rig.stops, QList<Stop> { Stop::movedPointer });
        EXPECT_TRUE(rig.lines.last().contains(QStringLiteral("(") + *c.detail + QStringLiteral(")"))) << rig.lines.last().toStdString();
    }
}

TEST(AutoScrollDriver, StopsWhenTheWindowUnderThePointerChanges)
{
    DriverRig rig;
    rig.driver->start();
    // Another window comes up under the parked pointer before the first notch.
    rig.input.windows = [](const QPointF&) { return std::optional<quint32>(9); };
    ASSERT_TRUE(rig.runUntilStopped());
    EXPECT_EQ(rig.stops, QList<Stop> { Stop::movedPointer });
    EXPECT_TRUE(rig.input.notches.isEmpty());
    EXPECT_TRUE(rig.lines.last().contains(QStringLiteral("(the window under the pointer changed)")));
}

TEST(AutoScrollDriver, FollowsTheFramesItIsShown)
{
    DriverRig rig;
    rig.driver->start();
    // A page that moves with every step until the capture stops it.
    qsizetype seen = 0;
    // The condition also plays the page: whenever new notches have been posted, it reports one
    // frame that added 40 rows.
    ASSERT_TRUE(runClock(rig.clock, [&] {
        if (rig.input.notches.size() > seen) {
            seen = rig.input.notches.size();
            ScrollingCapture::Progress progress;
            progress.outcome = ScrollingSession::Outcome::appended(40);
            progress.regionHeight = 250;
            rig.driver->frameProcessed(progress);
        }
        return rig.driver->scroller().steps() >= 4;
    }));
    // The loop ends as soon as the fourth step is counted, and its movement is not counted by
    // then.
    EXPECT_EQ(rig.driver->scroller().stepsThatMoved(), 3);
    EXPECT_EQ(rig.driver->scroller().regionHeight, 250.0);
    rig.driver->stop(Stop::captureEnded);
    EXPECT_EQ(rig.stops, QList<Stop> { Stop::captureEnded });
    const qsizetype notches = rig.input.notches.size();
    // A second more on the clock would bring out a notch still scheduled after the stop.
    runClock(rig.clock, [] { return false; }, 1s);
    EXPECT_EQ(rig.input.notches.size(), notches);
}
