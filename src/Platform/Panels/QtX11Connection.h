#pragma once

#include <xcb/xcb.h>

namespace Panels {

/// Qt's own connection to the X server, on which the panels' requests follow Qt's for the same windows in order.
/// Null off X11 (the offscreen platform of tests).
xcb_connection_t* qtConnection();

} // namespace Panels
