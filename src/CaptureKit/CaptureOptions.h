#pragma once

#include <QSet>

/// What a capture leaves out.
struct CaptureOptions {
    bool hideDesktopIcons = false;
    bool hideDesktopWidgets = false;
    /// The app's own windows (the open pins) that are kept in captures and can be picked.
    QSet<quint32> includedOwnWindows;

    friend bool operator==(const CaptureOptions&, const CaptureOptions&) = default;
};
