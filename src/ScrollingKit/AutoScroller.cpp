/*
 * Turns what the frames show after each scroll step into the next step or a reason to stop. The
 * driver calls start(), posts the notches, reports stepSent(), passes frames to observe() and
 * polls tick(). Once the page is quiet or the longest wait is over, tick() lets decide() compare
 * the movement with what was asked. Until stepSent() is called, tick() answers nothing.
 */
#include "ScrollingKit/AutoScroller.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

AutoScroller::Frame AutoScroller::Frame::fromOutcome(
    const ScrollingSession::Outcome& outcome, double change, double stillBelow)
{
    using Kind = ScrollingSession::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::appended:
    case Kind::scrolledBack:
        return moved(outcome.dy);
    case Kind::rejected:
        return unmatched();
    case Kind::heldStill:
    case Kind::limitReached:
        return still();
    case Kind::started:
        return drawing();
    case Kind::noMovement:
        // With the default limit a change of 0.03 is still, while 0.04 is drawing and prolongs the
        // wait.
        return change < stillBelow ? still() : drawing();
    }
    return still();
}

AutoScroller::AutoScroller(double areaHeight)
    : areaHeight(areaHeight)
{
}

int AutoScroller::stepNotches() const
{
    // The lower bound of one pixel also keeps the division below from zero or tiny values.
    if (m_measure || !notchPixels || *notchPixels < 1)
        return 1;
    // Half of what scrolls keeps every frame within reach of the one before, and between sticky bars.
    const double scrolling = (regionHeight ? std::min(*regionHeight, areaHeight) : areaHeight) * scale;
    // An area of 800 points at scale 2 with 120-pixel notches gives 800 / 120, cut to 6. A notch
    // longer than half the area still gives 1.
    return std::max(1, int(0.5 * scrolling / *notchPixels));
}

AutoScroller::Action AutoScroller::beginStep(int notches)
{
    m_phase = Phase::sending;
    m_current = notches;
    m_movedThisStep = false;
    m_movedPixels = 0;
    m_lastFrame.reset();
    m_steps += 1;
    return Action::scroll(notches);
}

AutoScroller::Action AutoScroller::start()
{
    m_stepsWithoutMovement = 0;
    m_recoveries = 0;
    return beginStep(stepNotches());
}

void AutoScroller::stepSent(Duration now)
{
    if (m_phase != Phase::sending)
        return;
    m_phase = Phase::waiting;
    m_phaseTime = now;
}

void AutoScroller::observe(const Frame& frame, Duration now)
{
    m_lastFrame = frame;
    switch (frame.kind) {
    case Frame::Kind::moved:
        // Summed, since one step may be spread over several frames.
        m_movedPixels += frame.dy;
        m_lastBusy = now;
        break;
    case Frame::Kind::drawing:
    case Frame::Kind::unmatched:
        m_lastBusy = now;
        break;
    case Frame::Kind::still:
        break;
    }
}

std::optional<AutoScroller::Action> AutoScroller::tick(Duration now)
{
    switch (m_phase) {
    case Phase::waiting: {
        const Duration since = m_phaseTime;
        const Duration waited = now - since;
        // Quiet counts from the later of the step's sending and the last busy frame, so activity
        // before the step has no effect. Sent at 1000 ms and last moved at 1300 ms, the page is
        // settled at 1700 ms; one that never rests is decided on at 3000 ms.
        const Duration quietFor = now - std::max(since, m_lastBusy.value_or(since));
        if (quietFor < quiet && waited < maximumWait)
            return std::nullopt;
        if (waited > quiet + 50ms) {
            m_waits += 1;
            m_longestWait = std::max(m_longestWait, waited);
        }
        return decide(now);
    }
    case Phase::pausing:
        if (now < m_phaseTime)
            return std::nullopt;
        return beginStep(stepNotches());
    case Phase::idle:
    case Phase::sending:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AutoScroller::Action> AutoScroller::decide(Duration now)
{
    // Movement in the asked direction becomes positive, for steps back as well; movement the other
    // way can't pass the test below.
    const double moved = m_current < 0 ? -m_movedPixels : m_movedPixels;
    const int notches = std::abs(m_current);
    // Half of what was asked; a first notch of unknown length only has to move the page at all.
    const std::optional<double> asked = notchPixels ? std::optional(notches * *notchPixels) : std::nullopt;
    // Six notches of 120 pixels ask for 720, so 360 count as moved; a result more than 180 off 720
    // triggers a new measurement.
    const double needed = asked ? 0.5 * *asked : 4.0;
    m_movedThisStep = needed <= moved;
    if (m_movedThisStep) {
        m_stepsThatMoved += 1;
        if (notches == 1 && (m_measure || !notchPixels)) {
            notchPixels = moved;
            m_measure = false;
        } else {
            // A step that moved far more or less than asked says the notch is not what it was: measure it again.
            m_measure = asked && std::abs(moved - *asked) > std::max(8.0, 0.25 * *asked);
        }
    } else {
        m_measure = true;
    }

    // Comes before the movement check, because a step can move and still end on a frame that
    // didn't match. Only the last frame counts.
    if (m_lastFrame && m_lastFrame->kind == Frame::Kind::unmatched) {
        if (m_recoveries >= maximumRecoveries) {
            m_phase = Phase::idle;
            return Action::lost();
        }
        m_recoveries += 1;
        // Back by half a step, to let the capture find its place again.
        return beginStep(-std::max(1, notches / 2));
    }
    if (m_movedThisStep) {
        m_stepsWithoutMovement = 0;
        // Only a forward step restores the recoveries; otherwise steps back could renew their own
        // allowance.
        if (m_current > 0)
            m_recoveries = 0;
        return beginStep(stepNotches());
    }
    m_stepsWithoutMovement += 1;
    if (m_stepsWithoutMovement > 1) {
        m_phase = Phase::idle;
        return m_stepsThatMoved < 1 ? Action::doesNotScroll() : Action::endOfPage();
    }
    // The page has moved before, so it may just be loading more: one further try follows the
    // pause, a single notch as the measurement is due again. A page that never moved is retried at
    // once.
    if (m_stepsThatMoved > 0) {
        m_phase = Phase::pausing;
        m_phaseTime = now + endPause;
        return std::nullopt;
    }
    return beginStep(stepNotches());
}
