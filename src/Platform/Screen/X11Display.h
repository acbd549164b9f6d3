#pragma once

#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

/// Opening the X display for the screen's own threads, with the screen layer's errors.
namespace Screen::X11 {

/// A connection to the display in $DISPLAY; throws ScreenError with the "user declined" code when there is no X
/// display to read (as in a Wayland session).
::X11::Connection openDisplay();

/// Throws ScreenError when the connection broke.
void checkOpen(const ::X11::Connection& connection);

/// Whether the server offers the extension (its data is cached by xcb).
bool hasExtension(xcb_connection_t* connection, xcb_extension_t* extension);

} // namespace Screen::X11
