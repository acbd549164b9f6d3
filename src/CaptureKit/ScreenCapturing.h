#pragma once

#include "CaptureKit/CaptureError.h"
#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/ScreenSnapshot.h"
#include "CaptureKit/WindowCapture.h"
#include "CaptureKit/WindowPicker.h"

#include <QCoroTask>
#include <QPointF>

#include <functional>
#include <optional>

/// What the capture flow asks of the screen. The three capturing operations fail only with CaptureError.
class ScreenCapturing {
public:
    /// Awaited for every display capture of a snapshot, one at a time, as soon as the capture exists.
    using DisplayCallback = std::function<QCoro::Task<>(const DisplayCapture&)>;

    virtual ~ScreenCapturing() = default;

    /// The capture of the display under `point` (global display space), else of the nearest display.
    virtual QCoro::Task<DisplayCapture> captureDisplay(QPointF point, CaptureOptions options) = 0;
    /// Every display, the pointer's first, each handed to `onDisplay` before the next one, and the pickable windows.
    virtual QCoro::Task<ScreenSnapshot> snapshot(CaptureOptions options, std::optional<QPointF> pointer,
        DisplayCallback onDisplay)
        = 0;
    /// One window with or without its shadow.
    virtual QCoro::Task<WindowCapture> captureWindow(quint32 id, bool includeShadow) = 0;
    /// The windows a live selection (a recording's, a scrolling capture's) may pick, without capturing them.
    virtual QCoro::Task<WindowPicker> windowPicker(CaptureOptions options) = 0;
    /// Takes one very small capture so the first real one is fast. Never fails.
    virtual QCoro::Task<> prewarm() = 0;
};
