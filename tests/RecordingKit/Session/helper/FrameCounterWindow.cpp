// A second X client for the recording tests: a window that shows, RATE times a second (30 without it), the number
// of frames since it started, as a row of black and white blocks (bit 0 on the left), each frame put whole in one
// request so that no grab sees half of one.
//   frame-counter-window X Y [RATE]
// The window has no window-manager frame, so it sits exactly at X, Y: BITS blocks of BLOCK × BLOCK pixels.
// Prints "ready" once the first number is on screen; exits when standard input closes, printing then "late" and the
// numbers that were not on screen in time (PacedRepaints::LateNumbers).
#include "PacedRepaints.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int bits = 12;
constexpr int block = 40;

class Counter final : public PacedRepaints::Painter {
public:
    Counter(xcb_connection_t* c, xcb_window_t window, const PacedRepaints::Clock& clock)
        : m_c(c)
        , m_window(window)
        , m_gc(xcb_generate_id(c))
        , m_late(clock)
    {
        xcb_create_gc(c, m_gc, window, 0, nullptr);
    }

    long long paint(long long frame) override
    {
        frame = m_late.catchUp(frame);
        PacedRepaints::drawNumber(m_pixels, frame, bits, block);
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, uint16_t(bits * block), uint16_t(block), 0, 0,
            0, 24, uint32_t(m_pixels.size() * 4), reinterpret_cast<const uint8_t*>(m_pixels.data()));
        return frame;
    }
    void shown(long long frame) override { m_late.shown(frame); }
    void skipped(long long frame) override { m_late.skipped(frame); }
    void ending() override { m_late.print(); }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc;
    std::vector<uint32_t> m_pixels = std::vector<uint32_t>(size_t(bits * block) * block);
    PacedRepaints::LateNumbers m_late;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(bits * block),
        uint16_t(block), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    const PacedRepaints::Clock clock(argc > 3 ? std::max(1, std::atoi(argv[3])) : 30);
    Counter counter(c, window, clock);
    return PacedRepaints::run(c, clock, counter);
}
