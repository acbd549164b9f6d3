/*
 * Filters the on-screen windows once, at construction, and then answers which one lies under a
 * point. The lookup sorts nothing: it relies on the candidates coming front to back, so the first
 * hit is the frontmost.
 */
#include "CaptureKit/WindowPicker.h"

#include "CaptureKit/ScreenGeometry.h"

WindowPicker::WindowPicker(const QList<OnScreenWindow>& candidates, const QSet<quint32>& shareable,
    qint32 ownProcessID, const QSet<quint32>& includedOwnWindows, const WindowLevels& levels)
{
    for (const OnScreenWindow& candidate : candidates) {
        if (!shareable.contains(candidate.id))
            continue;
        if (candidate.processID == ownProcessID && !includedOwnWindows.contains(candidate.id))
            continue;
        // With normal at 0 and dock at 20, layers 0 to 19 pass.
        if (candidate.layer < levels.normal || candidate.layer >= levels.dock)
            continue;
        if (!(candidate.alpha > 0))
            continue;
        if (candidate.frame.width() < minimumSize || candidate.frame.height() < minimumSize)
            continue;
        windows.append(candidate);
    }
}

std::optional<OnScreenWindow> WindowPicker::window(const QPointF& point) const
{
    for (const OnScreenWindow& window : windows) {
        if (ScreenGeometry::contains(window.frame, point))
            return window;
    }
    return std::nullopt;
}
