#pragma once

#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/WindowPicker.h"
#include "Platform/Async/Clock.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

/// One selection overlay, for one capture: what the capture flow asks of it. `AreaSelectionOverlay` is the real one.
class SelectionOverlay {
public:
    enum class Mode { area, window, record };

    struct Selection {
        quint32 displayID = 0;
        /// Pixels of that display's image (top-left origin, whole numbers).
        QRectF pixelRect;
        /// The same area in global points.
        QRectF globalRect;
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    struct Choice {
        enum class Kind { area, window, display };
        Kind kind = Kind::area;
        Selection area;
        OnScreenWindow window;
        quint32 displayID = 0;

        static Choice ofArea(const Selection& selection) { return { Kind::area, selection, {}, 0 }; }
        static Choice ofWindow(const OnScreenWindow& window) { return { Kind::window, {}, window, 0 }; }
        static Choice ofDisplay(quint32 displayID) { return { Kind::display, {}, {}, displayID }; }
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    enum class EndReason { selected, escape, cancelled, resignedActive, spaceChanged, displaysChanged };
    /// "selected", "escape", … for log lines.
    static QString rawValue(EndReason reason);

    virtual ~SelectionOverlay() = default;

    /// Called once with the instant the pointer display's first overlay frame reached the screen.
    virtual void setOnFirstFrame(std::function<void(Async::Instant)> handler) = 0;
    /// When set before activation, an area choice leaves this app active.
    virtual void setKeepsFocusAfterAreaSelection(bool keeps) = 0;
    /// The application that was in front when the overlay came up.
    virtual std::optional<Workspace::RunningApplication> previousApp() const = 0;
    virtual std::optional<EndReason> endReason() const = 0;
    /// Shows the frozen image of one display; once per display, the pointer's display first.
    virtual void show(const DisplayCapture& capture) = 0;
    /// Starts taking input.
    virtual void activate(std::optional<WindowPicker> windows) = 0;
    /// Shows the overlay over the live screens (no frozen image) and starts taking input.
    virtual void showLive(std::optional<WindowPicker> windows) { activate(std::move(windows)); }
    /// Waits for the end; answers at once once ended. Every waiter gets the same choice.
    virtual QCoro::Task<std::optional<Choice>> result() = 0;
    virtual void cancel() = 0;
    /// The global shortcut of the action that opened the overlay: pressed again while the overlay holds the
    /// keyboard (so the shortcut itself never fires), it cancels the overlay.
    virtual void setCancelShortcut(std::optional<Input::Shortcut> shortcut) { (void)shortcut; }
};

/// Makes the overlays of the selection captures.
class AreaSelecting {
public:
    virtual ~AreaSelecting() = default;
    /// `pointer` in global points.
    virtual std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode,
        const QString& accessibilityLabel, const std::optional<QString>& accessibilityHelp, QPointF pointer)
        = 0;
    /// Prepares what the first overlay needs ahead of it.
    virtual void prewarmPanels() = 0;
};

/// Overlays that end at once with no choice, as if the user pressed Escape: for benchmarks and flows that never
/// select.
class NullAreaSelecting final : public AreaSelecting {
public:
    std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode, const QString& accessibilityLabel,
        const std::optional<QString>& accessibilityHelp, QPointF pointer) override;
    void prewarmPanels() override { }
};
