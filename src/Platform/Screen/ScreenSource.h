#pragma once

#include "Platform/Screen/Monitor.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace Screen {

/// One on-screen top-level window.
struct WindowEntry {
    /// The client window's id (what Qt's winId() gives for the app's own windows).
    quint32 id = 0;
    /// The frame including the window manager's decorations, in root-window pixels.
    QRect nativeFrame;
    /// A level of WindowLayer, from the window type and state.
    int layer = 0;
    /// The process that made the window: this process for the windows the app's own X connection made, else the
    /// X server's answer (X-Resource), else what the window says (_NET_WM_PID), which is never taken to be this
    /// process: any client can write that property.
    std::optional<qint32> processID;
    QString title;
    /// The WM_CLASS class, the nearest X11 has to an application identifier.
    std::optional<QString> ownerClass;
    double alpha = 1.0;
    bool isDesktop = false;

    friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

/// The displays and the on-screen windows (front to back) at one moment.
struct ShareableContent {
    QList<Monitor> displays;
    QList<WindowEntry> windows;
};

/// The screen as the capture service sees it. An implementation belongs to one thread at a time (the service's
/// worker); every failure is a ScreenError.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    /// Displays and every on-screen window, desktop windows included. Without `frames` the windows' frames stay
    /// empty, which spares the walk up each window's parents when only who owns what matters.
    virtual ShareableContent shareableContent(bool frames = true) = 0;
    /// The on-screen windows front to back, desktop windows left out.
    virtual QList<WindowEntry> windowList() = 0;
    /// The pixels of `nativeRect` (root-window pixels) as the screen shows them now.
    virtual QImage grab(const QRect& nativeRect) = 0;
    /// Readies what a grab of `nativeRect` needs (on X11 the shared memory of its size, written once by the server
    /// and read once here), so the first real grab costs what later ones do.
    virtual void prepareGrab(const QRect& nativeRect) { Q_UNUSED(nativeRect); }
    /// The pixels of `nativeRect` as they would look without those of `windows` that are shown over it, painted from
    /// what lies below them while they stay where they are: nothing flickers and nothing waits for a repaint.
    /// Empty when the server can't do that; then hide(), grab() and restore() do the job.
    virtual std::optional<QImage> grabWithout(const QRect& nativeRect, const QList<quint32>& windows)
    {
        Q_UNUSED(nativeRect);
        Q_UNUSED(windows);
        return std::nullopt;
    }
    /// Takes the top-level frames of those of `windows` that are shown over `area` (root-window pixels) off the
    /// screen; returns what to give back to restore().
    virtual QList<quint32> hide(const QList<quint32>& windows, const QRect& area) = 0;
    /// Puts back what hide() took off. Never throws.
    virtual void restore(const QList<quint32>& hidden) = 0;
};

/// The screen of the X display in $DISPLAY, with its own connection (opened on first use, on the calling thread).
std::unique_ptr<ScreenSource> makeX11ScreenSource();

/// One window as a dictionary of the window list (WindowKeys), its frame in global display space.
QVariantMap windowDictionary(const WindowEntry& window, const DesktopMapping& mapping);

} // namespace Screen
