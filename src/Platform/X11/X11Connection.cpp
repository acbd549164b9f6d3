/*
 * Opens, moves and closes an owned XCB connection and finds its default screen. A failed connect
 * still leaves an object to close, so isOpen() asks for its error state, and screen(), root() and
 * failure() all rely on that test.
 */
#include "Platform/X11/X11Connection.h"

#include <utility>

namespace X11 {

Error check(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    return Error(xcb_request_check(connection, cookie));
}

void sync(xcb_connection_t* connection)
{
    // The focus itself is of no interest: the server handles requests in order, so its reply
    // proves that the earlier ones are done.
    reply(connection, xcb_get_input_focus(connection), xcb_get_input_focus_reply);
}

Connection::Connection(const QByteArray& display)
    : m_display(display.isEmpty() ? qgetenv("DISPLAY") : display)
{
    // xcb_connect always returns a connection object, in an error state when it failed; it must be closed either way.
    m_connection = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &m_screenNumber);
}

Connection::~Connection()
{
    close();
}

// The source is left with a null connection, so its destructor closes nothing and isOpen() is
// false on it.
Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_screenNumber(other.m_screenNumber)
    , m_display(std::move(other.m_display))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_screenNumber = other.m_screenNumber;
        m_display = std::move(other.m_display);
    }
    return *this;
}

void Connection::close()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

bool Connection::isOpen() const
{
    return m_connection && xcb_connection_has_error(m_connection) == 0;
}

QString Connection::failure() const
{
    if (isOpen())
        return QString();
    if (m_display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    return QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(m_display));
}

xcb_screen_t* Connection::screen() const
{
    if (!isOpen())
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Screen 1 takes one step along the list; if the list ends first, `rem` is 0 and the result is
    // null.
    for (int i = 0; i < m_screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

xcb_window_t Connection::root() const
{
    const xcb_screen_t* s = screen();
    return s ? s->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace X11
