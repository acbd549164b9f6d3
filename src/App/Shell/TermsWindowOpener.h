#pragma once

#include <functional>

/// Lets code outside the windows open the terms window, also before the tray has handed over the action:
/// such a request waits as `pending` and runs once the action arrives.
class TermsWindowOpener {
public:
    std::function<void()> openWindow;
    std::function<void()> pending;
    /// Brings the app to the front; set by the shell.
    std::function<void()> activate = []() {};

    void setOpenWindow(std::function<void()> action)
    {
        openWindow = std::move(action);
        if (!pending)
            return;
        auto waiting = std::move(pending);
        pending = nullptr;
        openWindow();
        activate();
        waiting();
    }
};
