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
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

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
    xcb_pixmap_t composed = XCB_NONE;
    std::vector<uint32_t> counter;
    if (counts) {
        composed = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, composed, window, uint16_t(width), uint16_t(height));
        counter.resize(size_t(counterBits * counterBlock) * counterBlock);
    }
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const long long start = nowNs();
    long long frame = 0;
    bool announced = false;
    std::vector<long long> late;
    pollfd input { 0, POLLIN, 0 };
    for (;;) {
        if (counts) {
            const long long now = nowNs();
            if (now - (start + frame * 1000000000LL / rate) > 1000000000LL / rate / 4) {
                // Held up (the machine is busy): the newest number is drawn, and those it passed are owned up to.
                const long long newest = std::max(frame, (now - start) * rate / 1000000000LL);
                for (long long passed = frame; passed < newest; ++passed)
                    late.push_back(passed);
                if (now - (start + newest * 1000000000LL / rate) > 1000000000LL / rate / 4)
                    late.push_back(newest);
                frame = newest;
            }
        }
        const int16_t offset = int16_t((frame * 2) % width);
        if (counts) {
            xcb_copy_area(c, picture, composed, gc, offset, 0, 0, 0, uint16_t(width), uint16_t(height));
            for (int py = 0; py < counterBlock; ++py)
                for (int px = 0; px < counterBits * counterBlock; ++px)
                    counter[size_t(py) * counterBits * counterBlock + px] = ((frame >> (px / counterBlock)) & 1) ? 0xffffff : 0;
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, composed, gc, uint16_t(counterBits * counterBlock),
                uint16_t(counterBlock), int16_t(counterX), int16_t(counterY), 0, 24, uint32_t(counter.size() * 4),
                reinterpret_cast<const uint8_t*>(counter.data()));
            xcb_copy_area(c, composed, window, gc, 0, 0, 0, 0, uint16_t(width), uint16_t(height));
        } else {
            xcb_copy_area(c, picture, window, gc, offset, 0, 0, 0, uint16_t(width), uint16_t(height));
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (counts && nowNs() - (start + frame * 1000000000LL / rate) > 1000000000LL / rate / 4
            && (late.empty() || late.back() != frame))
            late.push_back(frame);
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
        const long long next = std::max(frame + 1, (nowNs() - start) * rate / 1000000000LL);
        if (counts)
            for (long long skipped = frame + 1; skipped < next; ++skipped)
                late.push_back(skipped);
        frame = next;
        const long long wait = start + frame * 1000000000LL / rate - nowNs();
        const timespec timeout { time_t(wait > 0 ? wait / 1000000000LL : 0), long(wait > 0 ? wait % 1000000000LL : 0) };
        if (ppoll(&input, 1, &timeout, nullptr) > 0) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) {
                if (counts) {
                    std::printf("late");
                    for (const long long number : late)
                        std::printf(" %lld", number);
                    std::printf("\n");
                    std::fflush(stdout);
                }
                // Sends what is still queued and frees the connection: the window goes with it.
                xcb_disconnect(c);
                return 0;
            }
        }
    }
}
