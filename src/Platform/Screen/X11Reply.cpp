#include "Platform/Screen/X11Reply.h"

namespace Screen::X11 {

void throwFor(xcb_connection_t* connection, xcb_generic_error_t* error, const char* what)
{
    if (error) {
        const int code = error->error_code;
        std::free(error);
        throw ScreenError(ScreenError::x11Domain, code, QString::fromLatin1(what));
    }
    const int connectionError = xcb_connection_has_error(connection);
    throw ScreenError(ScreenError::xcbConnectionDomain, connectionError, QString::fromLatin1(what));
}

void check(xcb_connection_t* connection, xcb_void_cookie_t cookie, const char* what)
{
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie))
        throwFor(connection, error, what);
    if (xcb_connection_has_error(connection))
        throwFor(connection, nullptr, what);
}

} // namespace Screen::X11
