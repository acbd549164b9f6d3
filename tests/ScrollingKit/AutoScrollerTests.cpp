/*
 * Drives the automatic scroller through scripted timelines with made-up times, so nothing here
 * waits for real time. A timeline lists posted steps, observed frames and ticks; they are handed
 * to the scroller in list order, and what each tick answers is compared with the action expected
 * at that moment. The scroller carries state from one event to the next, so an answer depends on
 * the events before it. The last test checks on its own how a stitching outcome and a measured
 * picture change become a frame.
 */
#include "ScrollingKit/AutoScroller.h"

#include <gtest/gtest.h>

#include <ostream>

using Action = AutoScroller::Action;
using Frame = AutoScroller::Frame;
using namespace std::chrono_literals;

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace
// that encloses AutoScroller; in the unnamed namespace below it would not be found.
void PrintTo(const Action& action, std::ostream* out)
{
    // Indexed by the kind's integer value: the order has to follow the enum, and a kind added
    // there needs a name here.
    static const char* const names[] = { "scroll", "endOfPage", "doesNotScroll", "lost" };
    *out << names[int(action.kind)];
    if (action.kind == Action::Kind::scroll)
        *out << "(" << action.notches << ")";
}

namespace {

std::chrono::milliseconds at(int ms)
{
    return std::chrono::milliseconds(ms);
}

/// One event on the clock of a timeline, and what the scroller answers.
struct Event {
    enum class Op { sent, observe, tick };
    int ms;
    Op op;
    Frame frame = Frame::still();
    // Compared for ticks alone. With nullopt the tick must ask for nothing, so a bare tick(300) is
    // a check too.
    std::optional<Action> expected = std::nullopt;
};

Event sent(int ms)
{
    return { ms, Event::Op::sent };
}
Event see(int ms, Frame frame)
{
    return { ms, Event::Op::observe, frame };
}
Event tick(int ms, std::optional<Action> expected = std::nullopt)
{
    return { ms, Event::Op::tick, Frame::still(), expected };
}

// Events run in list order and are not sorted by time: one timeline ticks at 2419 before a post at
// 2400.
void play(AutoScroller& scroller, const std::vector<Event>& events)
{
    for (const Event& event : events) {
        switch (event.op) {
        case Event::Op::sent:
            scroller.stepSent(at(event.ms));
            break;
        case Event::Op::observe:
            scroller.observe(event.frame, at(event.ms));
            break;
        case Event::Op::tick:
            EXPECT_EQ(scroller.tick(at(event.ms)), event.expected) << "tick at " << event.ms << " ms";
            break;
        }
    }
}

} // namespace

TEST(AutoScroller, StepsMeasureANotchThenMoveHalfOfWhatScrolls)
{
    AutoScroller scroller(900);
    EXPECT_EQ(scroller.start(), Action::scroll(1));
    EXPECT_EQ(scroller.stepNotches(), 1) << "a notch's movement is not known yet";
    // The tick at 410 comes 400 ms after the frame. One notch moved 100 px and half of 900 is 450,
    // so 4.5 rounds down to 4 notches.
    play(scroller, { sent(0), see(10, Frame::moved(100)), tick(410, Action::scroll(4)) });
    EXPECT_EQ(scroller.notchPixels, 100.0);
    scroller.regionHeight = 700;
    EXPECT_EQ(scroller.stepNotches(), 3) << "350 px of the part that scrolls";
    // The scale turns the height into pixels: half of 700 × 2 is 700 px, which is 7 notches of
    // 100.
    scroller.scale = 2;
    EXPECT_EQ(scroller.stepNotches(), 7);
    scroller.notchPixels = 2000;
    EXPECT_EQ(scroller.stepNotches(), 1) << "a notch longer than half of what scrolls";
}

TEST(AutoScroller, Timelines)
{
    struct Case {
        const char* name;
        double areaHeight;
        double scale;
        std::vector<Event> events;
        // Scrolls asked for, counting the one from start and the steps back.
        int steps;
        // Steps that moved the page, backwards too: the last row counts 100, -200, -100 and 400.
        int moved;
        int waits;
    };
    // A step is decided 400 ms after its post or latest frame, but at the latest 2000 ms after the
    // post: the drawing at 1900 does not put it off to 2300. Half of the pixels asked for is
    // enough movement, so with 40 px notches and a step of 2, 40 px would pass and 39 px starts a
    // pause. A pause lasts 1500 ms from the tick that began it, as from 920 to 2420. A step back
    // takes half the notches of the step before it, at least one: 4, then -2, then -1.
    const Case cases[] = {
        { "no frame: decides a quiet period after the post", 900, 1,
            { sent(0), tick(100), tick(399), tick(400, Action::scroll(1)) }, 2, 0, 0 },
        { "half the step in pixels is enough; one pixel less is not", 100, 2,
            { sent(0), see(10, Frame::moved(40)), tick(410, Action::scroll(2)), sent(450), see(460, Frame::moved(80)),
                tick(860, Action::scroll(2)), sent(900), see(910, Frame::moved(39)), tick(1310, std::nullopt) },
            3, 2, 0 },
        { "a step that moved far more than asked measures a notch again", 900, 1,
            { sent(0), see(10, Frame::moved(100)), tick(410, Action::scroll(4)), sent(500), see(510, Frame::moved(600)),
                tick(910, Action::scroll(1)), sent(950), see(960, Frame::moved(150)), tick(1360, Action::scroll(3)) },
            4, 3, 0 },
        { "drawing keeps it waiting up to the longest wait", 900, 1,
            { sent(0), see(100, Frame::drawing()), tick(300), see(400, Frame::drawing()), tick(600), see(1000, Frame::drawing()),
                see(1900, Frame::drawing()), tick(1999), tick(2000, Action::scroll(1)) },
            2, 0, 1 },
        { "a page that never moves does not scroll", 900, 1,
            { sent(0), tick(400, Action::scroll(1)), sent(450), tick(850, Action::doesNotScroll()), tick(2000) }, 2, 0, 0 },
        { "a page that stops moving ends after a pause and one more notch", 900, 1,
            { sent(0), see(50, Frame::moved(300)), tick(450, Action::scroll(1)), sent(500), see(520, Frame::moved(30)),
                tick(920), tick(2419), sent(2400), tick(2420, Action::scroll(1)), sent(2450),
                tick(2850, Action::endOfPage()) },
            3, 1, 0 },
        { "three half-step backs after unmatched frames, then lost", 900, 1,
            { sent(0), see(10, Frame::unmatched()), tick(410, Action::scroll(-1)), sent(450), see(460, Frame::unmatched()),
                tick(860, Action::scroll(-1)), sent(900), see(910, Frame::unmatched()), tick(1310, Action::scroll(-1)),
                sent(1350), see(1360, Frame::unmatched()), tick(1760, Action::lost()) },
            4, 0, 0 },
        { "a forward step that moved clears the recoveries", 900, 1,
            { sent(0), see(10, Frame::moved(100)), tick(410, Action::scroll(4)), sent(450), see(460, Frame::unmatched()),
                tick(860, Action::scroll(-2)), sent(900), see(910, Frame::moved(-200)), see(920, Frame::unmatched()),
                tick(1320, Action::scroll(-1)), sent(1350), see(1360, Frame::moved(-100)), tick(1760, Action::scroll(4)),
                sent(1800), see(1810, Frame::moved(400)), tick(2210, Action::scroll(4)), sent(2250),
                see(2260, Frame::unmatched()), tick(2660, Action::scroll(-2)) },
            7, 4, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scroller for each row, because the measured notch, the recoveries and the counters
        // carry over between events.
        AutoScroller scroller(c.areaHeight);
        scroller.scale = c.scale;
        EXPECT_EQ(scroller.start(), Action::scroll(1));
        play(scroller, c.events);
        EXPECT_EQ(scroller.steps(), c.steps);
        EXPECT_EQ(scroller.stepsThatMoved(), c.moved);
        EXPECT_EQ(scroller.waits(), c.waits);
    }
}

TEST(AutoScroller, StepSentOutsideSendingChangesNothing)
{
    AutoScroller scroller(900);
    scroller.start();
    // No frame follows the post at 450, so the tick at 850 begins a pause. The calls below go on
    // with the same scroller, and 850 + 1500 gives their 2350.
    play(scroller, { sent(0), see(10, Frame::moved(300)), tick(410, Action::scroll(1)), sent(450), tick(850) });
    // Pausing now: a stray post neither restarts the wait nor ends the pause early.
    play(scroller, { sent(900), tick(2349), tick(2350, Action::scroll(1)) });
}

TEST(AutoScroller, FramesFromOutcomes)
{
    using Outcome = ScrollingSession::Outcome;
    struct Case {
        Outcome outcome;
        double change;
        Frame expected;
    };
    // With no movement, a change of 0.04 is the first that counts as drawing. A held or limited
    // session stays still even at 0.5, and a step back keeps its negative sign.
    const Case cases[] = {
        { Outcome::appended(12), 0.5, Frame::moved(12) },
        { Outcome::scrolledBack(-7), 0.5, Frame::moved(-7) },
        { Outcome::rejected(OffsetRejection::noMatch), 0.5, Frame::unmatched() },
        { Outcome::heldStill(4), 0.5, Frame::still() },
        { Outcome::started(), 1.0, Frame::drawing() },
        { Outcome::noMovement(), 0.039, Frame::still() },
        { Outcome::noMovement(), 0.04, Frame::drawing() },
        { Outcome::limitReached(), 0.5, Frame::still() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frame::fromOutcome(c.outcome, c.change), c.expected);
}
