#pragma once

#include "OverlayKit/SelectionOverlay.h"
#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/HotkeyConflict.h"
#include "HotkeysKit/ScreenshotKeys.h"
#include "CaptureKit/PreviewCloseDelay.h"
#include "Platform/Session/Permission.h"

#include <QString>

/// Texts the settings pages define and other parts of the app show.
namespace SettingsTexts {

/// The instruction line of a selection-overlay mode (its accessibility help).
QString hint(SelectionOverlay::Mode mode);

/// The display title of a shortcut action ("Capture Area").
QString title(HotkeyAction action);

/// Why a shortcut was refused, with the shortcut's display text ("Ctrl+Shift+4") in its place.
QString message(const HotkeyConflict& conflict, const QString& shortcutText);

/// The title of a preview close delay ("After 10 seconds").
QString title(PreviewCloseDelay delay);

/// The title of a permission and why the app wants it.
QString title(Permission permission);
QString explanation(Permission permission);

/// The name under which the desktop's keyboard settings list a screenshot key.
QString title(ScreenshotKey key);

} // namespace SettingsTexts
