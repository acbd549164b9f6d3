#pragma once

#include <QList>
#include <QtGlobal>

/// Keeps one audio track free of gaps and overlaps: each piece of sound is laid at a frame position of the file;
/// a gap before it is filled with silence, an overlap with what is already laid down is cut off, and a small
/// difference either way is absorbed. Positions and counts are frames at `rate`. A plain value.
struct AudioContinuity {
    /// One instruction for laying down a piece.
    struct Step {
        enum class Kind { silence, samples };

        Kind kind = Kind::samples;
        /// For samples: the first frame of the piece to take.
        qint64 offset = 0;
        qint64 count = 0;

        static Step silence(qint64 count) { return Step { Kind::silence, 0, count }; }
        static Step samples(qint64 offset, qint64 count) { return Step { Kind::samples, offset, count }; }

        friend bool operator==(const Step&, const Step&) = default;
    };

    double rate = 0;
    /// The largest distance, in frames either way, absorbed without silence or a cut: 5 ms.
    qint64 tolerance = 0;
    /// The file position right after everything laid down so far.
    qint64 next = 0;
    /// Frames of silence inserted for gaps.
    qint64 padded = 0;
    /// Frames of sound cut off because they overlapped.
    qint64 trimmed = 0;

    AudioContinuity() = default;
    explicit AudioContinuity(double rate);

    /// Lays down a piece of `count` frames that belongs at `position`; returns how.
    QList<Step> advance(qint64 position, qint64 count);
    /// Moves to another sample rate: `next` is rescaled, the counters keep their frame counts.
    void changingRate(double newRate);

    static qint64 toleranceFor(double rate);

    friend bool operator==(const AudioContinuity&, const AudioContinuity&) = default;
};
