#pragma once

#include "Platform/Media/MediaTime.h"

#include <QList>

#include <optional>

/// When a recording started, where it was paused and resumed and when it ended, on the source clock of the screen
/// stream's samples; maps a sample's source time to its time in the movie file with the paused spans taken out.
/// A plain value, held and changed by the video writer on its own queue.
struct RecordingTimeline {
    using Time = Media::MediaTime;

    struct Pause {
        Time start;
        /// None while the pause lasts.
        std::optional<Time> end;

        friend bool operator==(const Pause&, const Pause&) = default;
    };

    /// A recorded stretch [start, end) of source time and the file time of its start.
    struct Part {
        Time start;
        Time end;
        Time fileStart;

        friend bool operator==(const Part&, const Part&) = default;
    };

    /// The source time of the first recorded frame; none until the recording begins.
    std::optional<Time> start;
    /// When the recording ended; none until it is finished, then never changed.
    std::optional<Time> end;
    /// In the order they were made; only the last one can be open.
    QList<Pause> pauses;

    /// There is a last pause and it is still open.
    bool isPaused() const;
    /// Opens a pause at `time`; false (and nothing changes) before the start, after the end, while paused, or
    /// before the end of the previous pause.
    bool pause(const Time& time);
    /// Closes the open pause at `time`; false (and nothing changes) after the end, when no pause is open, or
    /// before the open pause's start.
    bool resume(const Time& time);
    /// Whether `time` falls in a pause: any pause, or with `currentOnly` only the open last one.
    bool isPaused(const Time& time, bool currentOnly) const;
    /// The length of the pauses before `time` (an open pause counts up to `time`).
    Time pausedDuration(const Time& time) const;
    /// Where a sample of source time `time` goes in the file; none before the start, in a pause, or at or after
    /// the end.
    std::optional<Time> fileTime(const Time& time) const;
    /// Sets the end once and returns it: the open pause's start when stopped while paused, else the later of the
    /// start and `time`. A second call returns the first end.
    Time finish(const Time& time);
    /// The recorded parts of the source span [from, to): in time order, without the paused spans and without
    /// anything outside [start, end).
    QList<Part> recordedParts(const Time& from, const Time& to) const;

    friend bool operator==(const RecordingTimeline&, const RecordingTimeline&) = default;
};
