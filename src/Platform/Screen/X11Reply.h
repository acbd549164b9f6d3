#pragma once

#include "Platform/Screen/ScreenError.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

/// Replies of xcb requests as owned pointers; an X error or a missing reply becomes a ScreenError, never a crash.
namespace Screen::X11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

[[noreturn]] void throwFor(xcb_connection_t* connection, xcb_generic_error_t* error, const char* what);

/// The reply of `cookie`; throws ScreenError for an X error, a broken connection or no reply.
template <typename Cookie, typename ReplyFunction>
auto reply(xcb_connection_t* connection, Cookie cookie, ReplyFunction function, const char* what = "request")
{
    xcb_generic_error_t* error = nullptr;
    auto* raw = function(connection, cookie, &error);
    using T = std::remove_pointer_t<decltype(raw)>;
    if (!raw)
        throwFor(connection, error, what);
    std::free(error);
    return Reply<T>(raw);
}

/// The reply of `cookie`, or null on an X error (the window went away); throws only for a broken connection.
template <typename Cookie, typename ReplyFunction>
auto optionalReply(xcb_connection_t* connection, Cookie cookie, ReplyFunction function)
{
    xcb_generic_error_t* error = nullptr;
    auto* raw = function(connection, cookie, &error);
    using T = std::remove_pointer_t<decltype(raw)>;
    std::free(error);
    if (!raw && xcb_connection_has_error(connection))
        throwFor(connection, nullptr, "request");
    return Reply<T>(raw);
}

/// Throws ScreenError when the checked request failed.
void check(xcb_connection_t* connection, xcb_void_cookie_t cookie, const char* what);

} // namespace Screen::X11
