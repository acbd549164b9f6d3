#pragma once

#include "Platform/Screen/Monitor.h"

#include <xcb/xcb.h>

namespace Screen {

/// The RandR 1.5 monitors of the first screen of `connection`, in the server's order. When RandR has no
/// monitors (an old server), the whole root window is one display with id 0. Throws ScreenError.
QList<Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root);

} // namespace Screen
