#pragma once

#include "PinKit/PinBoard.h"

/// The desktop of the pins on X11: frameless tool windows that never take the focus, above other windows on every
/// desktop, the screens as Qt reports them and the desktop's motion setting.
namespace PinWindows {

PinDesktop desktop();

} // namespace PinWindows
