#pragma once

#include "App/CaptureFlowTypes.h"

#include <QString>

/// Texts the settings pages define and other parts of the app show.
namespace SettingsTexts {

/// The instruction line of a selection-overlay mode (its accessibility help).
QString hint(AreaSelectionOverlayTypes::Mode mode);

} // namespace SettingsTexts
