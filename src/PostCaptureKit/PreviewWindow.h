#pragma once

#include "Platform/Async/Clock.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QWidget;

/// A floating panel as the stack and the notice drive it: placed in screen space, shown without taking the focus,
/// moved and faded. PreviewPanel is the real one; tests drive fakes.
class PreviewWindow {
public:
    virtual ~PreviewWindow() = default;

    /// Where the panel stands, or, during a move, where the move ends: what is laid out beside it goes by its
    /// place at rest, not by a step of its slide.
    virtual QRectF frame() const = 0;
    virtual bool isVisible() const = 0;
    virtual double alpha() const = 0;
    /// Moves at once (stopping a running move).
    virtual void setFrame(const QRectF& frame) = 0;
    virtual void setAlpha(double alpha) = 0;
    /// Brings the panel to the front without activating the app; a visible panel keeps its place.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    /// Moves to `frame` and `alpha` over `duration`, easing out when asked.
    virtual void animate(const QRectF& frame, double alpha, Async::Duration duration, bool easeOut) = 0;
    /// Fades to transparent over `duration`, then orders out.
    virtual void fadeOut(Async::Duration duration) = 0;
    virtual void setAccessibilityLabel(const QString& label) = 0;
    /// Tells assistive technology `text` at once, with high priority (a screen reader speaks it).
    virtual void announce(const QString& text) = 0;
    /// The view the panel shows.
    virtual QWidget* content() const = 0;
    /// Gives the panel up: it deletes itself (and its view) once it is hidden, so a fade runs to its end.
    /// Called on a pointer released from its owner.
    virtual void deleteWhenHidden() = 0;
};

/// Makes the panels of cards and notices; the panel owns the content widget it is given.
class PreviewPanelFactory {
public:
    virtual ~PreviewPanelFactory() = default;
    virtual std::unique_ptr<PreviewWindow> makePanel(const QSize& contentSize, QWidget* content) = 0;
};
