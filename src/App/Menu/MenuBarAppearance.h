#pragma once

/// Styles the tray menu while it is open. The tray menu takes the desktop's own style on Linux, so observing
/// only keeps the state the quit sequence clears.
class MenuBarAppearance {
public:
    bool isObserving = false;

    void startObserving()
    {
        if (isObserving)
            return;
        isObserving = true;
    }
    void stopObserving() { isObserving = false; }
};
