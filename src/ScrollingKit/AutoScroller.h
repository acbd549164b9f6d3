#pragma once

#include "ScrollingKit/ScrollingSession.h"

#include <chrono>
#include <optional>

/// The deciding half of "Scroll for Me", free of any platform call: how far to scroll next, when the page has
/// settled after a step, when to back up because the capture lost its place, when to pause at what may be the end
/// of the page and when to give up. A step is a number of wheel notches (positive scrolls forward, the content
/// moving up): how far a notch moves a page is the scrolled program's choice, so the first step is one notch, whose
/// movement is measured, and the next ones move at most half of the part that scrolls. The movement seen in frames
/// is in pixels; `scale` joins them to the points of the area. Times are durations on one monotonic clock from the
/// driver's start. A plain value, GUI thread.
class AutoScroller {
public:
    using Duration = std::chrono::nanoseconds;

    struct Action {
        enum class Kind { scroll, endOfPage, doesNotScroll, lost };
        Kind kind = Kind::scroll;
        /// For `scroll`: wheel notches, forward positive.
        int notches = 0;

        static Action scroll(int notches) { return { Kind::scroll, notches }; }
        static Action endOfPage() { return { Kind::endOfPage, 0 }; }
        static Action doesNotScroll() { return { Kind::doesNotScroll, 0 }; }
        static Action lost() { return { Kind::lost, 0 }; }
        friend bool operator==(const Action& a, const Action& b)
        {
            return a.kind == b.kind && (a.kind != Kind::scroll || a.notches == b.notches);
        }
    };

    /// What one processed frame showed.
    struct Frame {
        enum class Kind { moved, still, drawing, unmatched };
        Kind kind = Kind::still;
        /// For `moved`: pixels the content moved, positive up.
        int dy = 0;

        static Frame moved(int dy) { return { Kind::moved, dy }; }
        static Frame still() { return { Kind::still, 0 }; }
        static Frame drawing() { return { Kind::drawing, 0 }; }
        static Frame unmatched() { return { Kind::unmatched, 0 }; }
        /// The frame kind of one outcome of the session and that frame's change share.
        static Frame fromOutcome(const ScrollingSession::Outcome& outcome, double change, double stillBelow = 0.04);
        friend bool operator==(const Frame& a, const Frame& b)
        {
            return a.kind == b.kind && (a.kind != Kind::moved || a.dy == b.dy);
        }
    };

    explicit AutoScroller(double areaHeight);

    double areaHeight;
    /// Height in points of the part that scrolls, once the capture has measured it.
    std::optional<double> regionHeight;
    double scale = 1.0;
    /// Pixels one notch moves this page, once measured (by the capture, or by a step of one notch).
    std::optional<double> notchPixels;
    /// A page that scrolls smoothly eases to where the notches send it over a good part of a second.
    Duration quiet = std::chrono::milliseconds(400);
    Duration maximumWait = std::chrono::seconds(2);
    Duration endPause = std::chrono::milliseconds(1500);
    int maximumRecoveries = 3;

    /// The normal forward step in notches: one while a notch's movement is not known (at the start, and after a
    /// step that moved far more or less than asked), else as many as move at most half of the part that scrolls.
    int stepNotches() const;
    bool hasMoved() const { return m_stepsThatMoved > 0; }

    Action start();
    /// The driver has posted the whole step.
    void stepSent(Duration now);
    void observe(const Frame& frame, Duration now);
    /// The next action once the wait after a step or the end pause is over.
    std::optional<Action> tick(Duration now);

    int steps() const { return m_steps; }
    int stepsThatMoved() const { return m_stepsThatMoved; }
    int waits() const { return m_waits; }
    Duration longestWait() const { return m_longestWait; }
    bool isIdle() const { return m_phase == Phase::idle; }

private:
    enum class Phase { waiting, pausing, idle, sending };

    Action beginStep(int notches);
    std::optional<Action> decide(Duration now);

    Phase m_phase = Phase::idle;
    /// The instant of `waiting` (since) or `pausing` (until).
    Duration m_phaseTime {};
    std::optional<Duration> m_lastBusy;
    int m_current = 0;
    /// The next step measures a notch again.
    bool m_measure = true;
    bool m_movedThisStep = false;
    int m_movedPixels = 0;
    std::optional<Frame> m_lastFrame;
    int m_stepsWithoutMovement = 0;
    int m_recoveries = 0;
    int m_steps = 0;
    int m_stepsThatMoved = 0;
    int m_waits = 0;
    Duration m_longestWait {};
};
