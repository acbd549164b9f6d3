#pragma once

#include <QtGlobal>

class QWindow;

namespace Panels {

/// Marks a not yet mapped window as shown on every desktop, above other windows, kept out of the task bar and
/// pager. Does nothing off X11 (the offscreen platform of tests).
void prepareFloatingWindow(QWindow* window);

/// Puts `window` among the windows kept above the others (where the floating panels are), or takes it out again.
/// Sets the state a not yet mapped window starts with, and asks the window manager for a mapped one. Does nothing
/// off X11.
void keepAbove(QWindow* window, bool above);

/// Asks the window manager to make the just shown `window` active as the user's action at X server time
/// `userTime` (the key press that opened it), so a manager that prevents focus stealing lets it take the keyboard.
/// False off X11 or without a time: the caller then asks through Qt.
bool activateAsUserAction(QWindow* window, quint32 userTime);

/// Lets every click on the mapped `window` through to the windows below it (an empty input shape), or takes it
/// back. A reparenting window manager's frame around the window would catch those clicks itself, so the frames it
/// put around the window pass them too. Does nothing off X11.
void setPassesClicks(QWindow* window, bool passes);

/// Gives the frames a reparenting window manager put around the mapped `window` the window's opacity, and keeps it
/// there, for managers that keep an opacity of their own on their frames (where the compositing manager reads it)
/// and set it again as the focus moves. The window's own opacity is Qt's. Does nothing off X11 or before the window
/// is framed.
void setFrameOpacity(QWindow* window, double opacity);

/// A compositing manager runs on the default screen, so window opacity is honoured.
bool compositorActive();

/// The desktop asks for no animations (XSETTINGS "Gtk/EnableAnimations" = 0). False where it cannot be read.
bool reduceMotionRequested();

} // namespace Panels
