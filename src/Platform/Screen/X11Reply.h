#pragma once

#include "Platform/Screen/ScreenError.h"
#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

/// The replies of the screen's requests, in the owned form of every X11 area; an X error or a missing reply
/// becomes a ScreenError, never a crash.
namespace Screen::X11 {

using ::X11::Reply;

[[noreturn]] void throwFor(xcb_connection_t* connection, xcb_generic_error_t* error, const char* what);

/// The reply of `cookie`; throws ScreenError for an X error, a broken connection or no reply.
template <typename Cookie, typename ReplyFunction>
auto reply(xcb_connection_t* connection, Cookie cookie, ReplyFunction function, const char* what = "request")
{
    ::X11::Error error;
    auto answer = ::X11::reply(connection, cookie, function, &error);
    if (!answer)
        throwFor(connection, error.release(), what);
    return answer;
}

/// The reply of `cookie`, or null on an X error (the window went away); throws only for a broken connection.
template <typename Cookie, typename ReplyFunction>
auto optionalReply(xcb_connection_t* connection, Cookie cookie, ReplyFunction function)
{
    auto answer = ::X11::reply(connection, cookie, function);
    if (!answer && xcb_connection_has_error(connection))
        throwFor(connection, nullptr, "request");
    return answer;
}

/// Throws ScreenError when the checked request failed.
void check(xcb_connection_t* connection, xcb_void_cookie_t cookie, const char* what);

} // namespace Screen::X11
