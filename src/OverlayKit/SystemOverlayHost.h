#pragma once

#include "OverlayKit/OverlayHost.h"

#include <memory>

namespace Overlay {
class DesktopWatcher;
}

/// The overlay's real surroundings: Qt's screens with their display identifiers, the pooled panels, the X11
/// workspace, the desktop watcher and the compositor check.
class SystemOverlayHost final : public OverlayHost {
    Q_OBJECT
public:
    SystemOverlayHost();
    ~SystemOverlayHost() override;
    static SystemOverlayHost& shared();

    QList<OverlayScreen> screens() const override;
    OverlaySurface* surface(const OverlayScreen& screen, const LoupeLayout& loupe, bool live) override;
    Workspace::Workspace& workspace() override;
    bool hasCompositor() const override;
    std::optional<DisplayCapture> grab(const OverlayScreen& screen) override;
    void warpCursor(QPointF globalPoint) override;
    void setCrosshairCursor() override;
    void activateApp() override;
    void releaseInput() override;

private:
    std::unique_ptr<Overlay::DesktopWatcher> m_desktops;
    bool m_wasActive = false;
    /// Counts the overlays' asks for the focus: a loss of the focus from before the latest ask is not theirs.
    quint64 m_focusAsks = 0;
};
