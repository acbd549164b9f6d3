#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

/// The one way the X11 areas hold a connection of their own and the server's answers: a connection is opened,
/// checked and closed by its owner's destructor, and every reply or event is owned and freed by a pointer, so no
/// early return can leak one and no failure path can close a connection twice.
namespace X11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

/// A reply of the X server (or an error or event it sent), freed with its owner.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;
using Event = Reply<xcb_generic_event_t>;

/// The reply of `cookie`; null when the server answered with an error (kept in `error` when asked for) or the
/// connection broke. Never throws.
template <typename Cookie, typename ReplyFunction>
auto reply(xcb_connection_t* connection, Cookie cookie, ReplyFunction function, Error* error = nullptr)
{
    xcb_generic_error_t* raw = nullptr;
    auto* answer = function(connection, cookie, &raw);
    Error owned(raw);
    if (error)
        *error = std::move(owned);
    return Reply<std::remove_pointer_t<decltype(answer)>>(answer);
}

/// The error of a checked request, or null when it succeeded.
Error check(xcb_connection_t* connection, xcb_void_cookie_t cookie);

/// A round trip: every request sent before has been handled by the server when this returns.
void sync(xcb_connection_t* connection);

/// A connection to an X server of our own (not Qt's), closed in the destructor.
class Connection {
public:
    /// Connects to `display` (DISPLAY when empty). Check `isOpen()` before use.
    explicit Connection(const QByteArray& display = QByteArray());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;

    /// Whether the connection was made and has not broken since.
    bool isOpen() const;
    /// Why the connection is not open, in one line ("cannot open display :5"); empty when it is.
    QString failure() const;

    xcb_connection_t* get() const { return m_connection; }
    operator xcb_connection_t*() const { return m_connection; }
    int screenNumber() const { return m_screenNumber; }
    /// The default screen; null when the connection is not open or the server lists no such screen.
    xcb_screen_t* screen() const;
    /// The default screen's root window; XCB_WINDOW_NONE without a screen.
    xcb_window_t root() const;

private:
    void close();

    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
    QByteArray m_display;
};

} // namespace X11
