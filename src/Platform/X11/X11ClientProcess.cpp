/*
 * Splits the question of which process made a window into sending the request and reading its
 * reply, so a caller can do other work before waiting for the answer.
 */
#include "Platform/X11/X11ClientProcess.h"

#include <limits>

namespace X11 {

std::optional<xcb_res_query_client_ids_cookie_t> requestClientProcess(xcb_connection_t* connection, xcb_window_t window)
{
    // XCB caches this answer; only the first call on a connection may wait for the server.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present)
        return std::nullopt;
    xcb_res_client_id_spec_t query { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    return xcb_res_query_client_ids(connection, 1, &query);
}

std::optional<qint32> clientProcess(const xcb_res_query_client_ids_reply_t* reply)
{
    std::optional<qint32> process;
    if (!reply)
        return process;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem; xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            && xcb_res_client_id_value_value_length(ids.data) >= 1) {
            const uint32_t pid = xcb_res_client_id_value_value(ids.data)[0];
            // Zero and numbers that would turn negative as qint32 are dropped; if several entries
            // qualify, the last one wins.
            if (pid > 0 && pid <= uint32_t(std::numeric_limits<qint32>::max()))
                process = qint32(pid);
        }
    }
    return process;
}

} // namespace X11
