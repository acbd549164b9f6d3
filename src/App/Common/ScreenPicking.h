#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/WindowPicker.h"
#include "RecordingKit/RecordingTarget.h"

#include <QCoroTask>
#include <QList>
#include <QPointF>

#include <optional>

/// The screens a live selection is made on, as the recording flow and the scrolling capture see them: where the
/// pointer is, the displays a target is made on, the windows that may be picked, and the screen-recording
/// permission they need first. The app builds one and hands it to both flows, which use it on the GUI thread while
/// the app lives; tests pass a fake.
class ScreenPicking {
public:
    virtual ~ScreenPicking() = default;

    /// The pointer in global display space; none when it cannot be read.
    virtual std::optional<QPointF> pointerLocation() = 0;
    /// The displays, in the screens' order.
    virtual QList<RecordingTarget::Display> displays() = 0;
    /// The windows the user may pick, without capturing them; throws CaptureError.
    virtual QCoro::Task<WindowPicker> windowPicker(CaptureOptions options) = 0;
    /// Asks for the screen-recording permission, or opens its settings when it was refused; no alert. Never fails.
    virtual QCoro::Task<> requestScreenPermission() = 0;
};
