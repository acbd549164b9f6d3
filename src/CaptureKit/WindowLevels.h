#pragma once

/// Window levels of the running system.
struct WindowLevels {
    int desktopIcon = 0;
    int normal = 0;
    int dock = 0;

    /// The levels the platform's window list reports its layers in.
    static WindowLevels current();

    friend bool operator==(const WindowLevels&, const WindowLevels&) = default;
};
