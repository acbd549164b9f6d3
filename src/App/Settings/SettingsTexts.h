#pragma once

#include "OverlayKit/SelectionOverlay.h"
#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/HotkeyConflict.h"

#include <QString>

/// Texts the settings pages define and other parts of the app show.
namespace SettingsTexts {

/// The instruction line of a selection-overlay mode (its accessibility help).
QString hint(SelectionOverlay::Mode mode);

/// The display title of a shortcut action ("Capture Area").
QString title(HotkeyAction action);

/// Why a shortcut was refused, with the shortcut's display text ("Ctrl+Shift+4") in its place.
QString message(const HotkeyConflict& conflict, const QString& shortcutText);

} // namespace SettingsTexts
