#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/WindowLevels.h"

#include <QString>

#include <optional>

/// One shareable window as the screen layer describes it.
struct WindowInfo {
    quint32 id = 0;
    int layer = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<qint32> processID;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

/// Which windows a capture leaves out.
struct WindowExclusionPolicy {
    /// The owners of the desktop icons and the desktop widgets on the system the rules were written for.
    /// No X11 program carries these identifiers, so on X11 the two preferences leave nothing out.
    static inline const QString finderBundleID = QStringLiteral("com.apple.finder");
    static inline const QString widgetsBundleID = QStringLiteral("com.apple.notificationcenterui");

    CaptureOptions options;
    qint32 ownProcessID = 0;
    WindowLevels levels;

    /// True when `window` must be left out of a capture.
    bool excludes(const WindowInfo& window) const;

    friend bool operator==(const WindowExclusionPolicy&, const WindowExclusionPolicy&) = default;
};
