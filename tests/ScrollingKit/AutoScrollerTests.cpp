#include "ScrollingKit/AutoScroller.h"

#include <gtest/gtest.h>

#include <ostream>

using Action = AutoScroller::Action;
using Frame = AutoScroller::Frame;
using namespace std::chrono_literals;

void PrintTo(const Action& action, std::ostream* out)
{
    static const char* const names[] = { "scroll", "endOfPage", "doesNotScroll", "lost" };
    *out << names[int(action.kind)];
    if (action.kind == Action::Kind::scroll)
        *out << "(" << action.points << ")";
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

TEST(AutoScroller, StepSizes)
{
    AutoScroller scroller(900);
    EXPECT_EQ(scroller.start(), Action::scroll(300));
    scroller.regionHeight = 700;
    EXPECT_EQ(scroller.stepSize(), 420);
    scroller.regionHeight = 2000;
    EXPECT_EQ(scroller.stepSize(), 450);
    // Halves round away from zero.
    EXPECT_EQ(AutoScroller(100.5).stepSize(), 34);
}

TEST(AutoScroller, Timelines)
{
    struct Case {
        const char* name;
        double areaHeight;
        double scale;
        std::vector<Event> events;
        int steps;
        int moved;
        int waits;
    };
    const Case cases[] = {
        { "no frame: decides a quiet period after the post", 900, 1,
            { sent(0), tick(100), tick(249), tick(250, Action::scroll(300)) }, 2, 0, 0 },
        { "half the step in pixels is enough; one pixel less is not", 100, 2,
            { sent(0), see(10, Frame::moved(33)), tick(260, Action::scroll(33)), sent(300), see(310, Frame::moved(32)),
                tick(560, std::nullopt) },
            2, 1, 0 },
        { "drawing keeps it waiting up to the longest wait", 900, 1,
            { sent(0), see(100, Frame::drawing()), tick(300), see(400, Frame::drawing()), tick(600), see(1000, Frame::drawing()),
                see(1900, Frame::drawing()), tick(1999), tick(2000, Action::scroll(300)) },
            2, 0, 1 },
        { "a page that never moves does not scroll", 900, 1,
            { sent(0), tick(250, Action::scroll(300)), sent(300), tick(550, Action::doesNotScroll()), tick(2000) }, 2, 0, 0 },
        { "a page that stops moving ends after a pause and one more try", 900, 1,
            { sent(0), see(50, Frame::moved(300)), tick(300, Action::scroll(300)), sent(400), see(420, Frame::still()),
                tick(650), tick(2149), sent(2100), tick(2150, Action::scroll(300)), sent(2200),
                tick(2450, Action::endOfPage()) },
            3, 1, 0 },
        { "three half-step backs after unmatched frames, then lost", 900, 1,
            { sent(0), see(10, Frame::unmatched()), tick(260, Action::scroll(-150)), sent(300), see(310, Frame::unmatched()),
                tick(560, Action::scroll(-150)), sent(600), see(610, Frame::unmatched()), tick(860, Action::scroll(-150)),
                sent(900), see(910, Frame::unmatched()), tick(1160, Action::lost()) },
            4, 0, 0 },
        { "a forward step that moved clears the recoveries", 900, 1,
            { sent(0), see(10, Frame::unmatched()), tick(260, Action::scroll(-150)), sent(300), see(310, Frame::moved(-150)),
                see(320, Frame::unmatched()), tick(570, Action::scroll(-150)), sent(600), see(610, Frame::moved(-150)),
                tick(860, Action::scroll(300)), sent(900), see(910, Frame::moved(300)), tick(1160, Action::scroll(300)),
                sent(1200), see(1210, Frame::unmatched()), tick(1460, Action::scroll(-150)) },
            6, 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoScroller scroller(c.areaHeight);
        scroller.scale = c.scale;
        const Action first = scroller.start();
        EXPECT_EQ(first.kind, Action::Kind::scroll);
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
    play(scroller, { sent(0), see(10, Frame::moved(300)), tick(260, Action::scroll(300)), sent(300), tick(550) });
    // Pausing now: a stray post neither restarts the wait nor ends the pause early.
    play(scroller, { sent(600), tick(2049), tick(2050, Action::scroll(300)) });
}

TEST(AutoScroller, FramesFromOutcomes)
{
    using Outcome = ScrollingSession::Outcome;
    struct Case {
        Outcome outcome;
        double change;
        Frame expected;
    };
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
