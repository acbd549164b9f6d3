/*
 * Fills the levels from the layer constants of the platform's window list.
 */
#include "CaptureKit/WindowLevels.h"

#include "Platform/Screen/WindowList.h"

WindowLevels WindowLevels::current()
{
    return WindowLevels { Screen::WindowLayer::desktopIcon, Screen::WindowLayer::normal, Screen::WindowLayer::dock };
}
