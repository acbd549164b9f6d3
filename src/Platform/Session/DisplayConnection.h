#pragma once

#include <QString>

namespace Session {

/// Whether an X11 display can be opened. On failure `reason` says why in one line
/// ("DISPLAY is not set", "cannot open display :5").
bool canOpenX11Display(QString* reason = nullptr);

/// True in a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set), where the screen cannot be read.
bool isWaylandSession();

} // namespace Session
