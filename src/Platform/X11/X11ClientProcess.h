#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QtGlobal>

#include <optional>

namespace X11 {

/// Asks the X-Resource extension which local process made `window`; none when the server lacks the extension
/// (sending the request then would close the connection).
std::optional<xcb_res_query_client_ids_cookie_t> requestClientProcess(
    xcb_connection_t* connection, xcb_window_t window);

/// The local process an answer to requestClientProcess names; none when it names none, or a number no process has.
std::optional<qint32> clientProcess(const xcb_res_query_client_ids_reply_t* reply);

} // namespace X11
