#pragma once

#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

namespace Input {

/// One pointer event seen anywhere on the desktop.
struct PointerEvent {
    enum class Kind { leftDown, rightDown, otherDown, moved, wheel };
    Kind kind = Kind::moved;
    /// For a wheel: whether this program posted it (it came from the synthetic device while notches were awaited).
    bool own = false;
    /// The process that sent it; none when the server does not tell.
    std::optional<qint32> sourceProcessID;
};

/// The pointer of the X display, in root-window pixels: where it is, moving it, wheel notches posted as if
/// from a mouse (XTest), and every pointer event of the desktop (XInput 2 raw events on the root). GUI thread.
class PointerControl {
public:
    virtual ~PointerControl() = default;
    /// Whether notches can be posted (the server has XTEST).
    virtual bool canPost() const = 0;
    virtual std::optional<QPoint> location() = 0;
    virtual void warp(const QPoint& native) = 0;
    /// One wheel notch: button 5 scrolls forward (the content moves up), button 4 back. False when not posted.
    virtual bool postNotch(bool forward) = 0;
    /// Calls `handler` for every pointer event until stopMonitoring(); the GUI thread's loop delivers them.
    virtual void startMonitoring(std::function<void(const PointerEvent&)> handler) = 0;
    virtual void stopMonitoring() = 0;
};

/// The pointer of $DISPLAY through a connection of its own; without a display every call does nothing.
std::unique_ptr<PointerControl> makeX11PointerControl();

} // namespace Input
