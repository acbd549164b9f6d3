#pragma once

#include <xcb/xcb.h>

namespace X11 {

/// Qt's own connection to the X server, on which requests for Qt's windows follow Qt's own in order. Null off X11
/// (the offscreen platform of tests).
xcb_connection_t* qtConnection();

} // namespace X11
