#pragma once

#include "Platform/Screen/Monitor.h"

#include <QHash>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace Screen {

/// Names of the atoms monitors are named by. An atom keeps its name as long as the server runs, so a name read
/// once never needs asking again.
using AtomNames = QHash<xcb_atom_t, QString>;

/// Sends the monitor query without waiting, so it shares a round trip with whatever is sent next.
xcb_randr_get_monitors_cookie_t requestMonitors(xcb_connection_t* connection, xcb_window_t root);

/// The answer to requestMonitors: the RandR 1.5 monitors of the first screen of `connection`, in the server's
/// order. When RandR has no monitors (an old server), the whole root window is one display with id 0. Names found
/// in `names` are not asked again; names read are added to it. Throws ScreenError.
QList<Monitor> readMonitors(xcb_connection_t* connection, xcb_window_t root, xcb_randr_get_monitors_cookie_t cookie,
    AtomNames* names = nullptr);

/// requestMonitors and readMonitors in one.
QList<Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root);

} // namespace Screen
