#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class PinController;

/// The windows of one pin as its controller drives them: the pin window and three satellites kept above it. Frames
/// are in screen space (points, origin at the bottom-left of the main display, y up). Moving or resizing the pin
/// window, by the controller or by the user, is reported back through the controller's `windowDidMove` and
/// `windowDidResize`.
class PinPanels {
public:
    enum class Satellite { close, resume, label };

    virtual ~PinPanels() = default;

    /// The controller that input on these windows goes to; null once the pin is closed.
    virtual void setController(PinController* controller) = 0;

    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    virtual void setOpacity(double opacity) = 0;
    /// The pin window lets every click through to the windows below while this is on.
    virtual void setIgnoresMouse(bool ignores) = 0;
    /// Puts the pin window on screen without taking the focus.
    virtual void orderFront() = 0;
    /// Fades the pin window out when `animated`, then takes it off screen for good.
    virtual void orderOut(bool animated) = 0;

    virtual bool isVisible(Satellite satellite) const = 0;
    virtual QSizeF size(Satellite satellite) const = 0;
    /// Shows the satellite above the pin window with its bottom-left corner at `origin` (moves it when shown).
    virtual void place(Satellite satellite, QPointF origin) = 0;
    virtual void hide(Satellite satellite) = 0;
    /// Gives the label its text; the label panel takes the size the text needs.
    virtual void setLabel(const QString& text) = 0;

    /// The available area (without panels and docks) of the screen showing the pin, in screen space; empty when
    /// unknown.
    virtual QRectF visibleFrame() const = 0;
    /// The display number of the screen showing the pin, when it has one.
    virtual std::optional<quint32> displayID() const = 0;
    /// The pointer's place in screen space, when known.
    virtual std::optional<QPointF> pointerLocation() const = 0;
};
