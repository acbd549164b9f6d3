#pragma once

// The narrow seams of the capture flow: what it needs of the overlay, the preview stack, the recognizer, the
// workspace and the pointer. The app wires the real subsystems behind them; tests pass fakes.

#include "App/CaptureFlowTypes.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

using RunningApplication = Workspace::RunningApplication;

/// One selection overlay, for one capture.
class SelectionOverlay {
public:
    using Mode = AreaSelectionOverlayTypes::Mode;
    using Choice = AreaSelectionOverlayTypes::Choice;
    using EndReason = AreaSelectionOverlayTypes::EndReason;

    virtual ~SelectionOverlay() = default;
    virtual void setOnFirstFrame(std::function<void(Async::Instant)> handler) = 0;
    virtual void setKeepsFocusAfterAreaSelection(bool keeps) = 0;
    virtual std::optional<RunningApplication> previousApp() const = 0;
    virtual std::optional<EndReason> endReason() const = 0;
    virtual void show(const DisplayCapture& capture) = 0;
    virtual void activate(std::optional<WindowPicker> windows) = 0;
    virtual QCoro::Task<std::optional<Choice>> result() = 0;
    virtual void cancel() = 0;
};

/// Makes the overlays of the selection captures.
class AreaSelecting {
public:
    virtual ~AreaSelecting() = default;
    virtual std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode,
        const QString& accessibilityLabel, const std::optional<QString>& accessibilityHelp, QPointF pointer)
        = 0;
    virtual void prewarmPanels() = 0;
};

/// The floating preview cards and the one notice panel.
class PreviewPresenting {
public:
    virtual ~PreviewPresenting() = default;
    virtual void show(const PreviewContent& content, std::optional<Async::Duration> closeAfter) = 0;
    virtual void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action)
        = 0;
};

/// Text and code recognition.
class TextRecognizing {
public:
    virtual ~TextRecognizing() = default;
    virtual QCoro::Task<Recognition> recognize(QImage image, double scale, bool joinsLines) = 0;
    virtual QCoro::Task<> prewarm() = 0;
};
