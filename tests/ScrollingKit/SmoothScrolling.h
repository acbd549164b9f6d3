#pragma once

#include "SyntheticPages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

// A page that scrolls as a browser with smooth scrolling does, and a screen stream that watches it: for the
// stitching tests, without a browser.
namespace Synthetic {

/// Where a smoothly scrolling page is drawn over time. Each wheel notch adds `notchPixels` to where the page is
/// going, and the page eases there over `duration` seconds; a notch that comes while the page still moves sets out
/// again from where it is, at its speed, and gets there sooner (quick notches accelerate). The page is drawn at
/// 60 frames a second, at whole pixels, between row 0 and `lastRow`.
class SmoothScroller {
public:
    SmoothScroller(int notchPixels, double duration, int lastRow);

    /// One notch at `seconds` (after every earlier one), forward or back.
    void notch(double seconds, bool forward = true);
    /// The row at the top of the page as drawn by `seconds`.
    int rowAt(double seconds) const;
    /// When the page is drawn where the last notch sends it.
    double restsAt() const;

private:
    struct Move {
        double start;
        double duration;
        double from;
        double velocity;
        double to;
    };

    double positionAt(double seconds) const;
    double velocityAt(double seconds) const;
    const Move* moveAt(double seconds) const;

    int m_notchPixels;
    double m_duration;
    int m_lastRow;
    double m_target = 0;
    std::vector<Move> m_moves;
};

/// What a stream of the page delivers and when: frames where the drawn page changed, taken on beats of the frame
/// rate (with jitter, and some lost as a busy matcher would skip them), each with the notches turned since the
/// frame before, and a word that the page rests once nothing changed for a while.
struct StreamEvent {
    enum class Kind { frame, rest };
    Kind kind = Kind::frame;
    double seconds = 0;
    /// For a frame: the row at the top of the page in it, and the notches turned since the frame before.
    int row = 0;
    int notches = 0;
};

struct StreamSettings {
    double framesPerSecond = 30;
    /// Up to this much later than its beat, at random.
    double jitter = 0.004;
    /// Share of frames the matcher skips (their notches go with the next frame).
    double dropped = 0.1;
    /// How long the page shows no change before the stream says it rests.
    double restAfter = 0.25;
    uint32_t seed = 1;
};

/// The events of a stream over `scroller` from 0 to `until` seconds, given the times of the notches turned.
std::vector<StreamEvent> watch(const SmoothScroller& scroller, const std::vector<double>& notchTimes,
    const std::vector<bool>& forward, double until, const StreamSettings& settings);

/// Notch times: one every `interval` seconds (with ±`jitter`), `count` notches from `start`.
std::vector<double> steadyNotches(double start, double interval, int count, double jitter, uint32_t seed);
/// Bursts of `perBurst` quick notches (20 ms apart), one burst every `every` seconds.
std::vector<double> burstNotches(double start, double every, int perBurst, int bursts);

/// A long page of 320 pixel columns: text of its own, a run of `boxes` identical boxes 48 rows tall, lines that
/// differ only in their number, and more text of its own to end on.
PixelFrame articlePage(int boxes);

} // namespace Synthetic
