#pragma once

#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/WindowLevels.h"

#include <QList>
#include <QSet>

#include <optional>

/// The windows the user may pick, front to back.
struct WindowPicker {
    static constexpr double minimumSize = 16.0;

    QList<OnScreenWindow> windows;

    WindowPicker() = default;
    explicit WindowPicker(QList<OnScreenWindow> windows)
        : windows(std::move(windows))
    {
    }
    /// Keeps the candidates (in their order) that are shareable, not the app's own unless included, between the
    /// normal level (inclusive) and the Dock's (exclusive), not fully transparent, and at least 16 × 16 points.
    WindowPicker(const QList<OnScreenWindow>& candidates, const QSet<quint32>& shareable, qint32 ownProcessID,
        const QSet<quint32>& includedOwnWindows, const WindowLevels& levels);

    /// The frontmost window whose frame contains `point` (global display space).
    std::optional<OnScreenWindow> window(const QPointF& point) const;

    friend bool operator==(const WindowPicker&, const WindowPicker&) = default;
};
