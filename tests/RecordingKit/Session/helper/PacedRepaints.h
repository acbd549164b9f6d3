#pragma once

// The loop of the helper programs that repaint a window at a steady rate for the recording tests and benchmarks
// (frame-counter-window, repaint-screen): each frame is numbered by the time it was due, a late one skips the
// numbers it missed, and a frame counts as shown once the X server has handled it. The program prints "ready" once
// the first frame is on screen and ends when its standard input closes.

#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace PacedRepaints {

inline long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/// `number` as `bits` blocks of `block` × `block` pixels in a row, bit 0 on the left, white for 1 and black for 0:
/// `pixels` holds `bits * block` × `block` 32-bit pixels.
inline void drawNumber(std::vector<uint32_t>& pixels, long long number, int bits, int block)
{
    for (int py = 0; py < block; ++py)
        for (int px = 0; px < bits * block; ++px)
            pixels[size_t(py) * size_t(bits * block) + size_t(px)] = ((number >> (px / block)) & 1) ? 0xffffff : 0;
}

/// When each frame is due: `rate` a second from the moment the clock is made.
struct Clock {
    explicit Clock(int rate)
        : rate(rate)
    {
    }
    long long due(long long frame) const { return start + frame * 1000000000LL / rate; }
    /// The newest frame whose time has come.
    long long current() const { return (nowNs() - start) * rate / 1000000000LL; }
    /// More than a quarter of a frame past its time.
    bool isLate(long long frame) const { return nowNs() - due(frame) > 1000000000LL / rate / 4; }

    int rate;
    long long start = nowNs();
};

/// The numbers that were not on screen in time (more than a quarter of a frame late): those a program woke up too
/// late to draw, those the X server answered too late for, and those it never drew because that answer came after
/// their time. Printed as "late" and the numbers when the program ends.
class LateNumbers {
public:
    explicit LateNumbers(const Clock& clock)
        : m_clock(clock)
    {
    }
    /// The number to draw for `frame`, due a moment ago: when the machine held the program up, the newest one, and
    /// those it passed are owned up to.
    long long catchUp(long long frame)
    {
        if (!m_clock.isLate(frame))
            return frame;
        const long long newest = std::max(frame, m_clock.current());
        for (long long passed = frame; passed < newest; ++passed)
            m_late.push_back(passed);
        if (m_clock.isLate(newest))
            m_late.push_back(newest);
        return newest;
    }
    void shown(long long frame)
    {
        if (m_clock.isLate(frame) && (m_late.empty() || m_late.back() != frame))
            m_late.push_back(frame);
    }
    void skipped(long long frame) { m_late.push_back(frame); }
    void print() const
    {
        std::printf("late");
        for (const long long number : m_late)
            std::printf(" %lld", number);
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    const Clock& m_clock;
    std::vector<long long> m_late;
};

/// What a program paints in the loop, and what it is told of its frames.
class Painter {
public:
    virtual ~Painter() = default;
    /// Sends frame `frame`, due now or a moment ago, to the X server; answers the number it drew (a newer one when it
    /// catches up).
    virtual long long paint(long long frame) = 0;
    /// The X server has handled frame `frame`.
    virtual void shown(long long) { }
    /// Frame `frame` was never drawn: its time passed while the one before it was drawn.
    virtual void skipped(long long) { }
    /// Standard input closed: the program's last words.
    virtual void ending() { }
};

/// Repaints on `c` at `clock`'s rate until standard input closes (0) or the connection breaks (1).
inline int run(xcb_connection_t* c, const Clock& clock, Painter& painter)
{
    long long frame = 0;
    bool announced = false;
    pollfd input { 0, POLLIN, 0 };
    for (;;) {
        frame = painter.paint(frame);
        // A round trip: the frame is on the screen before it counts as shown.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        painter.shown(frame);
        if (!announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c))
            return 1;
        // A repaint that comes late skips the ones it missed: the number always tells the time it was due.
        const long long next = std::max(frame + 1, clock.current());
        for (long long passed = frame + 1; passed < next; ++passed)
            painter.skipped(passed);
        frame = next;
        const long long wait = std::max(0LL, clock.due(frame) - nowNs());
        const timespec timeout { time_t(wait / 1000000000LL), long(wait % 1000000000LL) };
        if (ppoll(&input, 1, &timeout, nullptr) > 0) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) {
                painter.ending();
                // Sends what is still queued and frees the connection: the window goes with it.
                xcb_disconnect(c);
                return 0;
            }
        }
    }
}

} // namespace PacedRepaints
