/*
 * Keeps a recording's start, pauses and end on the source clock, and turns a source time into a
 * file time by taking off the paused time before it. The two changing calls, pause and resume,
 * accept only steps that leave the pauses in time order, without overlap and with at most the last
 * one open. The lookups walk the list and rely on that order. Once finish has set the end, both
 * refuse.
 */
#include "RecordingKit/RecordingTimeline.h"

using Media::MediaTime;

bool RecordingTimeline::isPaused() const
{
    return !pauses.isEmpty() && !pauses.last().end;
}

bool RecordingTimeline::pause(const Time& time)
{
    if (!start || end || isPaused() || time < *start)
        return false;
    if (!pauses.isEmpty() && time < *pauses.last().end)
        return false;
    pauses.append(Pause { time, std::nullopt });
    return true;
}

bool RecordingTimeline::resume(const Time& time)
{
    if (end || !isPaused() || time < pauses.last().start)
        return false;
    pauses.last().end = time;
    return true;
}

bool RecordingTimeline::isPaused(const Time& time, bool currentOnly) const
{
    // A pause covers its start but not its end: with a pause from 10 to 15, a sample at 10 is left
    // out and one at 15 is recorded.
    const auto covers = [&time](const Pause& pause) { return pause.start <= time && (!pause.end || *pause.end > time); };
    if (currentOnly)
        return isPaused() && covers(pauses.last());
    for (const Pause& pause : pauses)
        if (covers(pause))
            return true;
    return false;
}

RecordingTimeline::Time RecordingTimeline::pausedDuration(const Time& time) const
{
    Time total = MediaTime::zero();
    for (const Pause& pause : pauses) {
        if (!(pause.start < time))
            continue;
        // With pauses 10 to 15 and 20 to open, time 22 gives 5 + 2 = 7.
        const Time until = pause.end ? Media::min(time, *pause.end) : time;
        total += until - pause.start;
    }
    return total;
}

std::optional<RecordingTimeline::Time> RecordingTimeline::fileTime(const Time& time) const
{
    if (!start || time < *start || isPaused(time, false))
        return std::nullopt;
    if (end && time >= *end)
        return std::nullopt;
    // The start is not taken off: with start 100 and a pause from 110 to 115, source time 120
    // gives 115.
    return time - pausedDuration(time);
}

RecordingTimeline::Time RecordingTimeline::finish(const Time& time)
{
    if (end)
        return *end;
    if (isPaused())
        end = pauses.last().start;
    else
        end = start ? Media::max(*start, time) : time;
    return *end;
}

QList<RecordingTimeline::Part> RecordingTimeline::recordedParts(const Time& from, const Time& to) const
{
    QList<Part> parts;
    if (!start || !(from < to))
        return parts;

    struct Span {
        Time start;
        Time end;
    };
    QList<Span> spans;
    Time cursor = *start;
    bool stoppedByOpenPause = false;
    for (const Pause& pause : pauses) {
        // Empty when a pause begins right at the cursor; the low < high test below drops it.
        spans.append(Span { cursor, pause.start });
        if (!pause.end) {
            stoppedByOpenPause = true;
            break;
        }
        cursor = *pause.end;
    }
    if (!stoppedByOpenPause)
        spans.append(Span { cursor, end ? *end : MediaTime::positiveInfinity() });

    for (Span& span : spans) {
        if (end)
            span.end = Media::min(span.end, *end);
        const Time low = Media::max(from, span.start);
        const Time high = Media::min(to, span.end);
        // With start 0, a pause from 10 to 15 and a request for 5 to 20, this yields 5 to 10 at
        // file time 5, and 15 to 20 at file time 10.
        if (low < high)
            parts.append(Part { low, high, low - pausedDuration(low) });
    }
    return parts;
}
