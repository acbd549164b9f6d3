/*
 * Turns failed X requests into ScreenError, under the X11 domain when the server sent an error,
 * else under the connection's.
 */
#include "Platform/Screen/X11Reply.h"

namespace Screen::X11 {

void throwFor(xcb_connection_t* connection, xcb_generic_error_t* error, const char* what)
{
    // The temporary owns `error` and frees it with this statement, so the code is copied out
    // first.
    if (error) {
        const int code = ::X11::Error(error)->error_code;
        throw ScreenError(ScreenError::x11Domain, code, QString::fromLatin1(what));
    }
    const int connectionError = xcb_connection_has_error(connection);
    throw ScreenError(ScreenError::xcbConnectionDomain, connectionError, QString::fromLatin1(what));
}

void check(xcb_connection_t* connection, xcb_void_cookie_t cookie, const char* what)
{
    if (::X11::Error error = ::X11::check(connection, cookie))
        throwFor(connection, error.release(), what);
    // A lost connection yields no X error above, so it is asked for separately.
    if (xcb_connection_has_error(connection))
        throwFor(connection, nullptr, what);
}

} // namespace Screen::X11
