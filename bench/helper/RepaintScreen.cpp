// A screen repainted whole 60 times a second, for the recording benchmarks: a window over the whole screen that
// scrolls a wide picture of smooth noise and shapes by two pixels each time (slow enough that the encoder's motion
// search follows it also across a skipped frame, so its cost does not hang on when the grabs fall). The picture is sent to the X server
// once; each repaint is one copy inside the server, so this client costs next to nothing itself.
//   repaint-screen [RATE [X Y]]
// RATE repaints a second (60 without it). With X and Y, each repaint also shows its number (repaints since the
// start, counted by time, so a late one skips numbers) as 12 black or white 40-pixel blocks at X, Y, bit 0 on the
// left; the number and the picture under it go to the window in one copy, so no grab sees one without the other.
// Prints "ready" once it is on screen; exits when standard input closes, printing then (with X and Y) "late" and
// the numbers that were not on screen in time (more than a quarter of a repaint late): those it woke up too late
// to draw, those the X server answered too late for, and those it never drew because that answer came after their
// time. A busy machine holds this client and the server up too, and what the screen never showed in time cannot
// be asked of a recording; what a recording costs the server is the benchmarks' to measure.
#include "PacedRepaints.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint32_t texture(int x, int y)
{
    // Smooth bands of colour with grain and a few hard-edged blocks: something like a busy desktop.
    const double fx = x / 1920.0 * 6.28318, fy = y / 1080.0 * 6.28318;
    int r = int(128 + 90 * std::sin(fx * 3 + fy * 2));
    int g = int(128 + 90 * std::sin(fx * 5 - fy * 3 + 1));
    int b = int(128 + 90 * std::sin(fx * 2 + fy * 7 + 2));
    const uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27;
    r += int(grain) - 16;
    g += int(grain) - 16;
    b += int(grain) - 16;
    if (((x / 160) + (y / 120)) % 5 == 0) {
        r = 240;
        g = 240;
        b = 250;
    }
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

constexpr int counterBits = 12;
constexpr int counterBlock = 40;

/// The picture scrolled by two pixels a repaint and, when `counts`, the repaint's number at `counterAt`, with the
/// numbers that were not on screen in time.
class Scroller final : public PacedRepaints::Painter {
public:
    Scroller(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, xcb_pixmap_t picture, int width, int height,
        const PacedRepaints::Clock& clock, bool counts, int counterX, int counterY)
        : m_c(c)
        , m_window(window)
        , m_gc(gc)
        , m_picture(picture)
        , m_width(width)
        , m_height(height)
        , m_counts(counts)
        , m_counterX(counterX)
        , m_counterY(counterY)
        , m_late(clock)
    {
        if (!counts)
            return;
        m_composed = xcb_generate_id(c);
        xcb_create_pixmap(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth, m_composed, window,
            uint16_t(width), uint16_t(height));
        m_counter.resize(size_t(counterBits * counterBlock) * counterBlock);
    }

    long long paint(long long frame) override
    {
        if (m_counts)
            frame = m_late.catchUp(frame);
        const int16_t offset = int16_t((frame * 2) % m_width);
        if (m_counts) {
            xcb_copy_area(m_c, m_picture, m_composed, m_gc, offset, 0, 0, 0, uint16_t(m_width), uint16_t(m_height));
            PacedRepaints::drawNumber(m_counter, frame, counterBits, counterBlock);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_composed, m_gc, uint16_t(counterBits * counterBlock),
                uint16_t(counterBlock), int16_t(m_counterX), int16_t(m_counterY), 0, 24, uint32_t(m_counter.size() * 4),
                reinterpret_cast<const uint8_t*>(m_counter.data()));
            xcb_copy_area(m_c, m_composed, m_window, m_gc, 0, 0, 0, 0, uint16_t(m_width), uint16_t(m_height));
        } else {
            xcb_copy_area(m_c, m_picture, m_window, m_gc, offset, 0, 0, 0, uint16_t(m_width), uint16_t(m_height));
        }
        return frame;
    }
    void shown(long long frame) override
    {
        if (m_counts)
            m_late.shown(frame);
    }
    void skipped(long long frame) override
    {
        if (m_counts)
            m_late.skipped(frame);
    }
    void ending() override
    {
        if (m_counts)
            m_late.print();
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc;
    xcb_pixmap_t m_picture;
    int m_width, m_height;
    bool m_counts;
    int m_counterX, m_counterY;
    xcb_pixmap_t m_composed = XCB_NONE;
    std::vector<uint32_t> m_counter;
    PacedRepaints::LateNumbers m_late;
};

} // namespace

int main(int argc, char** argv)
{
    const int rate = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const bool counts = argc > 3;
    const int counterX = counts ? std::atoi(argv[2]) : 0, counterY = counts ? std::atoi(argv[3]) : 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width), uint16_t(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    const xcb_pixmap_t picture = xcb_generate_id(c);
    const int wide = width * 2;
    xcb_create_pixmap(c, screen->root_depth, picture, window, uint16_t(wide), uint16_t(height));
    std::vector<uint32_t> row(size_t(wide) * 16);
    for (int top = 0; top < height; top += 16) {
        const int rows = std::min(16, height - top);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < wide; ++x)
                row[size_t(y) * wide + x] = texture(x % width, top + y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, picture, gc, uint16_t(wide), uint16_t(rows), 0, int16_t(top), 0,
            24, uint32_t(size_t(wide) * rows * 4), reinterpret_cast<const uint8_t*>(row.data()));
    }
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const PacedRepaints::Clock clock(rate);
    Scroller scroller(c, window, gc, picture, width, height, clock, counts, counterX, counterY);
    return PacedRepaints::run(c, clock, scroller);
}
