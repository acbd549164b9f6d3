#pragma once

class QWindow;

namespace Panels {

/// Marks a not yet mapped window as shown on every desktop, above other windows, kept out of the task bar and
/// pager. Does nothing off X11 (the offscreen platform of tests).
void prepareFloatingWindow(QWindow* window);

/// A compositing manager runs on the default screen, so window opacity is honoured.
bool compositorActive();

/// The desktop asks for no animations (XSETTINGS "Gtk/EnableAnimations" = 0). False where it cannot be read.
bool reduceMotionRequested();

} // namespace Panels
