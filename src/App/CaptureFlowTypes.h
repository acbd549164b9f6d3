#pragma once

// The capture flow's view of the types it drives from the screen capture, image, overlay, preview,
// recognition and permission subsystems.

#include "CaptureKit/CaptureError.h"
#include "CaptureKit/CaptureFileWriter.h"
#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/CapturePreferences.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/ImageEncoder.h"
#include "CaptureKit/ImageExportError.h"
#include "CaptureKit/ImageFormat.h"
#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/PreviewCloseDelay.h"
#include "CaptureKit/ScreenCapturing.h"
#include "CaptureKit/ScreenGeometry.h"
#include "CaptureKit/ScreenSnapshot.h"
#include "CaptureKit/WindowCapture.h"
#include "CaptureKit/WindowPicker.h"
#include "OverlayKit/AreaSelectionOverlay.h"
#include "PermissionsKit/PermissionsModel.h"
#include "PostCaptureKit/PreviewContent.h"
#include "PostCaptureKit/PreviewNotice.h"
#include "PostCaptureKit/PreviewWindow.h" // PreviewNotice.h needs it complete
#include "RecognitionKit/Recognition.h"

namespace AreaSelectionOverlayTypes {
using Mode = AreaSelectionOverlay::Mode;
using Selection = AreaSelectionOverlay::Selection;
using Choice = AreaSelectionOverlay::Choice;
using EndReason = AreaSelectionOverlay::EndReason;
inline QString endReasonName(EndReason reason)
{
    return AreaSelectionOverlay::rawValue(reason);
}
} // namespace AreaSelectionOverlayTypes
