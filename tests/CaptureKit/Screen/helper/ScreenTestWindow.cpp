// A second X client for the screen tests: one window painting a known pattern, with a title and its process id
// (or, given PID, the process id it claims to have, as any client may write there).
//   screen-test-window X Y WIDTH HEIGHT TITLE [PID]
// Prints the window id once the pattern is on screen; exits when standard input closes. A line
// "fill X Y WIDTH HEIGHT RRGGBB" on standard input paints that rectangle (window pixels, kept through later
// exposures) and answers "filled" once the server has drawn it.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Has to match servicePatternPixel in the tests bit for bit. The channels are packed as 0xRRGGBB:
// pixel (10, 20) has red 70, green 100 and blue 90, which makes 0x46645a.
static uint32_t patternPixel(int x, int y)
{
    const uint32_t r = (x * 7) & 255, g = (y * 5) & 255, b = ((x + y) * 3) & 255;
    return (r << 16) | (g << 8) | b;
}

// The 0 lets the server create a name it does not know yet, so the properties can be set even if
// no other client has used them. Each call waits for a reply.
static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::string title = argv[5];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Exposure is the only event asked for, and the first painting depends on it: nothing is drawn
    // until the window has been mapped and exposed.
    const uint32_t values[] = { XCB_EVENT_MASK_EXPOSURE };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(width),
        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        uint32_t(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
        uint32_t(title.size()), title.data());
    const uint32_t pid = argc > 6 ? uint32_t(std::strtoul(argv[6], nullptr, 10)) : uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // WM_NORMAL_HINTS with a user-given position and size, so the window manager keeps them.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2; // USPosition | USSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = uint32_t(width);
    hints[4] = uint32_t(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
        hints);
    // WM_CLASS holds two strings, instance and class, each ended by a zero. sizeof counts the zero
    // between them and the final one: 18 + 1 + 16 + 1 = 36 bytes.
    const char wmClass[] = "screen-test-window\0ScreenTestWindow";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
        wmClass);
    // Mapping comes after the properties, because a window manager reads the hints, title and
    // class when it takes the window over.
    xcb_map_window(c, window);
    xcb_flush(c);

    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            pixels[size_t(py) * width + px] = patternPixel(px, py);
    // Splits the picture to stay below the size limit of a core X request, about 256 KiB. A width
    // of 240 makes 960 bytes a row and 208 rows a request; the minimum of 1 keeps the painting
    // loop moving for very wide windows.
    const int rowsPerRequest = std::max(1, 200000 / (width * 4));

    bool announced = false;
    std::string input;
    pollfd fds[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { 0, POLLIN, 0 } };
    for (;;) {
        // Empties xcb's queue before poll() sleeps. Events can have been read from the socket
        // while waiting for a reply, and the descriptor would not signal those again.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_EXPOSE) {
                for (int top = 0; top < height; top += rowsPerRequest) {
                    const int rows = std::min(rowsPerRequest, height - top);
                    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(width), uint16_t(rows), 0,
                        int16_t(top), 0, 24, uint32_t(width * rows * 4),
                        reinterpret_cast<const uint8_t*>(pixels.data() + size_t(top) * width));
                }
                // The reply arrives only after the server has handled the image requests before
                // it, so the id printed below is not ahead of the pixels.
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                if (!announced) {
                    std::printf("%u\n", window);
                    std::fflush(stdout);
                    announced = true;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return 1;
        if (poll(fds, 2, -1) < 0)
            return 1;
        // A closed pipe may report only a hang-up, so that is checked too; read() then returns 0
        // and the program ends.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got <= 0)
                return 0;
            input.append(buffer, size_t(got));
            // An unfinished line stays in input until its newline arrives. The erase stands in the
            // loop header so that it also runs on continue, and a line that does not parse is
            // dropped instead of being met again forever.
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                int fx = 0, fy = 0, fw = 0, fh = 0;
                unsigned rgb = 0;
                if (std::sscanf(input.c_str(), "fill %d %d %d %d %x", &fx, &fy, &fw, &fh, &rgb) != 5)
                    continue;
                // Clipping keeps the writes inside pixels: "fill -5 0 20 10" changes columns 0 to
                // 14. The request to the server below keeps the unclipped rectangle, since the
                // server clips drawing to the window itself.
                const int left = std::max(0, fx), top = std::max(0, fy);
                const int right = std::min(width, fx + fw), bottom = std::min(height, fy + fh);
                for (int py = top; py < bottom; ++py)
                    for (int px = left; px < right; ++px)
                        pixels[size_t(py) * width + px] = rgb;
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
                const xcb_rectangle_t r { int16_t(fx), int16_t(fy), uint16_t(fw), uint16_t(fh) };
                xcb_poly_fill_rectangle(c, window, gc, 1, &r);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::printf("filled\n");
                std::fflush(stdout);
            }
        }
    }
}
