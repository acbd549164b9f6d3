#pragma once

#include "OverlayKit/SelectionOverlay.h"
#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/HotkeyConflict.h"
#include "CaptureKit/PreviewCloseDelay.h"
#include "ClipboardKit/ClipboardSettings.h"

#include <QLocale>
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

/// "Forever", "30 days", "7 days", "1 day".
QString title(ClipboardRetention retention);

/// The locale of the interface language, for numbers, sizes and times shown beside its texts.
QLocale interfaceLocale();

/// A size on disk as `formatByteCount` writes it ("Zero KB", "512 bytes", "980 KB", "2.4 MB", "1.25 GB"), in the
/// interface's words and with the locale's decimal mark ("1,5 GB" in Italian).
QString byteCount(qint64 bytes, const QLocale& locale = interfaceLocale());

} // namespace SettingsTexts
