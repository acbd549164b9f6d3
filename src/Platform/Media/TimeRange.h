#pragma once

#include "Platform/Media/MediaTime.h"

namespace Media {

/// A span of a movie's timeline: where it starts and how long it lasts.
struct TimeRange {
    MediaTime start = MediaTime::zero();
    MediaTime duration = MediaTime::zero();

    MediaTime end() const { return start + duration; }
    bool isEmpty() const { return !(duration > MediaTime::zero()); }

    static TimeRange fromStartToEnd(const MediaTime& start, const MediaTime& end) { return { start, end - start }; }
    /// The part both ranges cover; empty (at the later start) when they do not meet.
    TimeRange intersection(const TimeRange& other) const
    {
        const MediaTime from = max(start, other.start);
        const MediaTime to = min(end(), other.end());
        return to > from ? fromStartToEnd(from, to) : TimeRange { from, MediaTime::zero() };
    }

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

} // namespace Media
