#pragma once

#include "CaptureKit/DisplayCapture.h"
#include "OverlayKit/AreaSelection.h"
#include "OverlayKit/LoupeLayout.h"
#include "OverlayKit/OverlayInput.h"
#include "Platform/Async/Clock.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace Workspace {
class Workspace;
}

/// One display as the overlay sees it.
struct OverlayScreen {
    quint32 displayID = 0;
    /// Bounds in global display space (points).
    QRectF frame;
    /// Pixels per point.
    double scale = 1.0;
};

/// What the overlay controller drives of one display's panel and its selection view.
class OverlaySurface {
public:
    virtual ~OverlaySurface() = default;

    virtual quint32 displayID() const = 0;
    /// The frozen image of a display capture, stretched over `size` points.
    virtual void show(const DisplayCapture& capture, QSizeF size) = 0;
    /// No image: the live screen shows through.
    virtual void showLive(QSizeF size, double scale) = 0;
    virtual void update(const std::optional<AreaSelection>& selection, const std::optional<QRectF>& highlight,
        bool dimsAll, bool showsLoupe, bool showsReadout, bool showsChrome)
        = 0;
    virtual void setOnInput(std::function<void(quint32, const OverlayInput&)> onInput) = 0;
    virtual void setAccessibility(const QString& label, const std::optional<QString>& help) = 0;
    /// Brings the panel to the front of everything, whatever the app's state, and draws it at once.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    /// Drops the image (the snapshot is released).
    virtual void clearContents() = 0;
    /// The panel takes the keyboard focus (and, while armed, the keyboard grab).
    virtual void makeKey() = 0;
    /// Calls `handler` once with the instant the next frame of this panel reached the screen.
    virtual void watchFirstFrame(std::function<void(Async::Instant)> handler) = 0;
    virtual void stopWatchingFrames() = 0;
};

/// The overlay's surroundings: the displays, the panels, the workspace and the system's notifications.
/// The real one sits on Qt, the X server and the panel pool; tests use a fake.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Every display, in the system's order.
    virtual QList<OverlayScreen> screens() const = 0;
    /// A panel for a display, from the pool (see OverlayPanelPool::panel).
    virtual OverlaySurface* surface(const OverlayScreen& screen, const LoupeLayout& loupe, bool live) = 0;
    virtual Workspace::Workspace& workspace() = 0;
    /// Whether translucent windows show the screen under them.
    virtual bool hasCompositor() const = 0;
    /// A still of a display, for a live overlay that cannot be see-through.
    virtual std::optional<DisplayCapture> grab(const OverlayScreen& screen) = 0;
    /// Moves the real pointer to a global point.
    virtual void warpCursor(QPointF globalPoint) = 0;
    virtual void setCrosshairCursor() = 0;
    /// Makes this app the active one (its key panel receives the keys).
    virtual void activateApp() = 0;
    /// Gives the keyboard back at the end.
    virtual void releaseInput() = 0;

Q_SIGNALS:
    void resignedActive();
    void becameActive();
    void displaysChanged();
    void spaceChanged();
};
