#pragma once

#include "PinKit/PinBoard.h"

#include <map>

class QAction;
class QMenu;

/// The desktop of the pins on X11: frameless tool windows that never take the focus, above other windows on every
/// desktop, the screens as Qt reports them and the desktop's motion setting.
namespace PinWindows {

PinDesktop desktop();

/// Adds `items` (a pin's menu, submenus included) to `menu`, each with its symbol in the menu's text colour, and
/// notes in `chosen` the item each action stands for.
void fillMenu(QMenu& menu, const std::vector<PinController::MenuItem>& items,
    std::map<QAction*, PinController::MenuItem>& chosen);

} // namespace PinWindows
