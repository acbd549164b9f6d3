#pragma once

#include <xcb/xcb.h>

namespace Screen::X11 {

/// One connection to the X display in $DISPLAY, closed with the object. Belongs to one thread at a time.
class Connection {
public:
    /// Opens it; throws ScreenError (the "user declined" code when there is no X display to read, as in a Wayland
    /// session).
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    const xcb_screen_t& screen() const { return *m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    /// Throws ScreenError when the connection broke.
    void check() const;
    /// Whether the server offers the extension (its data is cached by xcb).
    bool has(xcb_extension_t* extension) const;
    const xcb_query_extension_reply_t* extension(xcb_extension_t* extension) const;

private:
    xcb_connection_t* m_connection = nullptr;
    const xcb_screen_t* m_screen = nullptr;
};

} // namespace Screen::X11
