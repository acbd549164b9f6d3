#pragma once

#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/WindowPicker.h"

#include <QList>

/// The display captures of one selection and the windows the user may pick.
struct ScreenSnapshot {
    /// One capture per display: the pointer's display first (when it was found), then the others in the order
    /// their captures finished.
    QList<DisplayCapture> displays;
    /// The pickable windows, front to back.
    WindowPicker windows;
};
