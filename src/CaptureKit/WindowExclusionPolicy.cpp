/*
 * Settles one window at a time, and the first rule that applies decides.
 */
#include "CaptureKit/WindowExclusionPolicy.h"

bool WindowExclusionPolicy::excludes(const WindowInfo& window) const
{
    // Own windows never reach the desktop rules; a window without a process ID does.
    if (window.processID && *window.processID == ownProcessID)
        return !options.includedOwnWindows.contains(window.id);
    if (options.hideDesktopIcons && window.bundleIdentifier == finderBundleID && window.layer == levels.desktopIcon)
        return true;
    if (options.hideDesktopWidgets && window.bundleIdentifier == widgetsBundleID && window.layer < levels.normal)
        return true;
    return false;
}
