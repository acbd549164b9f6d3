/*
 * Models a page that eases from wheel notch to wheel notch and samples it as a screen stream
 * would. Each notch reads position and speed from the moves so far, then appends a move that sets
 * out from them, so notches must come in time order and be complete before the stream is taken.
 * Rows are computed from that list, so the same moment gives the same row whenever it is asked
 * for.
 */
#include "SmoothScrolling.h"

#include <algorithm>
#include <cmath>

namespace Synthetic {

namespace {

constexpr double drawRate = 60;

} // namespace

SmoothScroller::SmoothScroller(int notchPixels, double duration, int lastRow)
    : m_notchPixels(notchPixels)
    , m_duration(duration)
    , m_lastRow(lastRow)
{
}

const SmoothScroller::Move* SmoothScroller::moveAt(double seconds) const
{
    // Starts ascend, so the last match is the newest move begun by then, even if an older one had
    // not finished. Null means that no notch has come yet.
    const Move* found = nullptr;
    for (const Move& move : m_moves) {
        if (move.start <= seconds)
            found = &move;
    }
    return found;
}

double SmoothScroller::positionAt(double seconds) const
{
    const Move* move = moveAt(seconds);
    if (!move)
        return 0;
    const double u = std::clamp((seconds - move->start) / move->duration, 0.0, 1.0);
    // From `from` at `velocity` to rest at `to`: a cubic that starts at the page's speed and eases out.
    const double h00 = 2 * u * u * u - 3 * u * u + 1;
    // The speed is in pixels a second while u runs from 0 to 1, hence the factor of the duration.
    // The fourth Hermite term is absent because the end speed is zero.
    const double h10 = u * u * u - 2 * u * u + u;
    const double h01 = -2 * u * u * u + 3 * u * u;
    return std::clamp(h00 * move->from + h10 * move->duration * move->velocity + h01 * move->to, 0.0, double(m_lastRow));
}

double SmoothScroller::velocityAt(double seconds) const
{
    const Move* move = moveAt(seconds);
    if (!move || seconds >= move->start + move->duration)
        return 0;
    const double u = (seconds - move->start) / move->duration;
    const double d00 = 6 * u * u - 6 * u;
    const double d10 = 3 * u * u - 4 * u + 1;
    const double d01 = -6 * u * u + 6 * u;
    return (d00 * move->from + d10 * move->duration * move->velocity + d01 * move->to) / move->duration;
}

void SmoothScroller::notch(double seconds, bool forward)
{
    // Both are read before the new move is stored; afterwards moveAt(seconds) would find that one
    // instead.
    const double from = positionAt(seconds);
    const double velocity = velocityAt(seconds);
    // Notches add to the target, not the position: three quick ones of 100 lead to 300 even if the
    // page has only reached 40.
    m_target = std::clamp(m_target + (forward ? m_notchPixels : -m_notchPixels), 0.0, double(m_lastRow));
    const double distance = m_target - from;
    // A notch while the page moves gets there sooner; never so soon that the page would overshoot.
    double duration = velocity != 0 ? 0.7 * m_duration : m_duration;
    // A cubic that ends at rest does not overshoot while its starting speed is at most 3 ×
    // distance / duration: 100 pixels left at 2000 a second allow 0.15 s. With the target behind
    // the motion the product is negative and no cap applies.
    if (velocity * distance > 0)
        duration = std::min(duration, 3 * distance / velocity);
    m_moves.push_back(Move { seconds, std::max(duration, 1 / drawRate), from, velocity, m_target });
}

int SmoothScroller::rowAt(double seconds) const
{
    // Rounds down to the last drawing: 0.030 s is 1.8 drawings, so the page of 1/60 s still shows.
    const double drawn = std::floor(seconds * drawRate) / drawRate;
    return int(std::lround(positionAt(drawn)));
}

double SmoothScroller::restsAt() const
{
    return m_moves.empty() ? 0 : m_moves.back().start + m_moves.back().duration;
}

std::vector<StreamEvent> watch(const SmoothScroller& scroller, const std::vector<double>& notchTimes,
    const std::vector<bool>& forward, double until, const StreamSettings& settings)
{
    (void)forward;
    std::mt19937 random(settings.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<StreamEvent> events;
    size_t nextNotch = 0;
    int notches = 0;
    auto notchesUntil = [&](double t) {
        while (nextNotch < notchTimes.size() && notchTimes[nextNotch] <= t) {
            notches += nextNotch < forward.size() && !forward[nextNotch] ? -1 : 1;
            ++nextNotch;
        }
    };
    int shown = scroller.rowAt(0);
    events.push_back({ StreamEvent::Kind::frame, 0, shown, 0 });
    double changedAt = 0;
    bool restSaid = true;
    // A changed frame waits here for one beat, so that a newer one can replace it. If the next
    // beat shows no change it is sent as it is, so the last frame of a movement is never dropped.
    std::optional<StreamEvent> held;
    const double beat = 1 / settings.framesPerSecond;
    for (int k = 1; k * beat <= until; ++k) {
        const double t = k * beat + unit(random) * settings.jitter;
        notchesUntil(t);
        const int row = scroller.rowAt(t);
        if (row != (held ? held->row : shown)) {
            if (held)
                events.push_back(*held);
            // A frame the matcher had no time for is replaced by the next one, its notches with it.
            StreamEvent frame { StreamEvent::Kind::frame, t, row, std::exchange(notches, 0) };
            if (held && unit(random) < settings.dropped) {
                events.pop_back();
                frame.notches += held->notches;
            }
            held = frame;
            shown = row;
            changedAt = t;
            restSaid = false;
            continue;
        }
        if (held) {
            events.push_back(*held);
            held.reset();
        }
        // At 30 beats a second and 0.25 s, the eighth beat after the last change is the first to
        // qualify. restSaid starts true, so no rest is reported before the first change.
        if (!restSaid && t - changedAt >= settings.restAfter) {
            events.push_back({ StreamEvent::Kind::rest, t, shown, std::exchange(notches, 0) });
            restSaid = true;
        }
    }
    if (held)
        events.push_back(*held);
    return events;
}

std::vector<double> steadyNotches(double start, double interval, int count, double jitter, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-jitter, jitter);
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(start + i * interval + spread(random));
    // Jitter above half the interval can swap neighbours, and notch() and watch() need ascending
    // times.
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> burstNotches(double start, double every, int perBurst, int bursts)
{
    std::vector<double> times;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < perBurst; ++i)
            times.push_back(start + b * every + i * 0.02);
    }
    return times;
}

PixelFrame articlePage(int boxes)
{
    const PixelFrame box = textPage(320, 48, 33);
    std::vector<PixelFrame> parts { textPage(320, 500, 21) };
    for (int i = 0; i < boxes; ++i)
        parts.push_back(box);
    parts.push_back(numberedLines(320, 60, 14));
    parts.push_back(textPage(320, 400, 22));
    return stack(parts);
}

} // namespace Synthetic
