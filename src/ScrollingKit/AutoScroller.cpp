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
        return change < stillBelow ? still() : drawing();
    }
    return still();
}

AutoScroller::AutoScroller(double areaHeight)
    : areaHeight(areaHeight)
{
}

double AutoScroller::stepSize() const
{
    // std::round rounds halves away from zero.
    if (!regionHeight)
        return std::round(areaHeight / 3);
    return std::round(std::min(0.6 * *regionHeight, 0.5 * areaHeight));
}

AutoScroller::Action AutoScroller::beginStep(double points)
{
    m_phase = Phase::sending;
    m_current = points;
    m_movedThisStep = false;
    m_movedPixels = 0;
    m_lastFrame.reset();
    m_steps += 1;
    return Action::scroll(points);
}

AutoScroller::Action AutoScroller::start()
{
    m_stepsWithoutMovement = 0;
    m_recoveries = 0;
    return beginStep(stepSize());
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
        return beginStep(stepSize());
    case Phase::idle:
    case Phase::sending:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AutoScroller::Action> AutoScroller::decide(Duration now)
{
    const double needed = std::abs(m_current) * scale * 0.5;
    const double moved = m_current < 0 ? -m_movedPixels : m_movedPixels;
    m_movedThisStep = needed <= moved;
    if (m_movedThisStep)
        m_stepsThatMoved += 1;

    if (m_lastFrame && m_lastFrame->kind == Frame::Kind::unmatched) {
        if (m_recoveries >= maximumRecoveries) {
            m_phase = Phase::idle;
            return Action::lost();
        }
        m_recoveries += 1;
        return beginStep(-std::round(std::round(stepSize()) * 0.5));
    }
    if (m_movedThisStep) {
        m_stepsWithoutMovement = 0;
        if (m_current > 0)
            m_recoveries = 0;
        return beginStep(stepSize());
    }
    m_stepsWithoutMovement += 1;
    if (m_stepsWithoutMovement > 1) {
        m_phase = Phase::idle;
        return m_stepsThatMoved < 1 ? Action::doesNotScroll() : Action::endOfPage();
    }
    if (m_stepsThatMoved > 0) {
        m_phase = Phase::pausing;
        m_phaseTime = now + endPause;
        return std::nullopt;
    }
    return beginStep(stepSize());
}
