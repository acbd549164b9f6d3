/*
 * Maps each selection-overlay mode to its translated instruction line, looked up when called.
 */
#include "App/SettingsTexts.h"

#include <QCoreApplication>

namespace SettingsTexts {

QString hint(AreaSelectionOverlayTypes::Mode mode)
{
    using Mode = AreaSelectionOverlayTypes::Mode;
    switch (mode) {
    case Mode::area:
        // The context string is part of the lookup key, so it must match the translation files.
        return QCoreApplication::translate("AreaSelectionOverlay.Mode",
            "Drag to select an area, or click a window. Return takes the whole screen, Escape cancels.");
    case Mode::window:
        return QCoreApplication::translate("AreaSelectionOverlay.Mode", "Click a window. Escape cancels.");
    case Mode::record:
        return QCoreApplication::translate("AreaSelectionOverlay.Mode",
            "Drag to select an area, or click a window. Return records the whole screen, Escape cancels.");
    }
    // A value outside the listed modes gives an empty text.
    return {};
}

} // namespace SettingsTexts
