// A second X client for the recording tests: a window that shows, 30 times a second, the number of thirtieths of a
// second since it started, as a row of black and white blocks (bit 0 on the left), each frame put whole in one
// request so that no grab sees half of one.
//   frame-counter-window X Y
// The window has no window-manager frame, so it sits exactly at X, Y: BITS blocks of BLOCK × BLOCK pixels.
// Prints "ready" once the first number is on screen; exits when standard input closes.
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int bits = 12;
constexpr int block = 40;

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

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
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);

    std::vector<uint32_t> pixels(size_t(bits * block) * block);
    const long long start = nowNs();
    long long shown = -1;
    bool announced = false;
    pollfd input { 0, POLLIN, 0 };
    for (;;) {
        const long long n = (nowNs() - start) * 30 / 1000000000LL;
        if (n != shown) {
            for (int py = 0; py < block; ++py)
                for (int px = 0; px < bits * block; ++px)
                    pixels[size_t(py) * bits * block + px] = ((n >> (px / block)) & 1) ? 0xffffff : 0x000000;
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(bits * block), uint16_t(block), 0, 0, 0,
                24, uint32_t(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            shown = n;
            if (!announced) {
                std::printf("ready\n");
                std::fflush(stdout);
                announced = true;
            }
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c))
            return 1;
        const long long next = start + (n + 1) * 1000000000LL / 30;
        const long long wait = next - nowNs();
        const timespec timeout { time_t(std::max(0LL, wait) / 1000000000LL), long(std::max(0LL, wait) % 1000000000LL) };
        if (ppoll(&input, 1, &timeout, nullptr) > 0) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) {
                // Sends what is still queued and frees the connection: the window goes with it.
                xcb_disconnect(c);
                return 0;
            }
        }
    }
}
