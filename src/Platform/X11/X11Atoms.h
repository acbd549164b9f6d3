#pragma once

#include <xcb/xcb.h>

/// Atom and selection requests that the X11 areas make over a connection of their own or Qt's. Each waits for its
/// answer; an X error or a broken connection gives the "none" value, never an exception.
namespace X11Atoms {

/// The atom named `name`, made if the server has none yet; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t intern(xcb_connection_t* connection, const char* name);

/// The window that owns the selection named `selection`; XCB_WINDOW_NONE when nobody owns it.
xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection);

/// True when a compositing manager owns the _NET_WM_CM_S<screenNumber> selection: only then do translucent
/// windows show what lies beneath them.
bool compositorRunning(xcb_connection_t* connection, int screenNumber);

} // namespace X11Atoms
