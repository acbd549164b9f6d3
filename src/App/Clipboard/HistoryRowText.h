#pragma once

#include "App/Clipboard/HistoryGeometry.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct ClipboardEntry;

/// The texts of a history row and of the preview's detail line, apart from the widgets that show them.
/// GUI thread only (the application-name cache is not locked).
namespace HistoryRowText {

/// The name of the app an entry came from, looked up afresh: this app's own name for its own copies; else the
/// localized Name of the desktop entry its source names (without a trailing ".app"); none when there is no source,
/// no such desktop entry, or the entry is malformed.
std::optional<QString> sourceAppName(const ClipboardEntry& entry);
/// The same through a process-wide cache: each source is looked up at most once per run, misses included.
std::optional<QString> cachedSourceAppName(const ClipboardEntry& entry);
/// Forgets every cached name; for tests that change the desktop entries under one process.
void clearAppNameCache();

/// The Name of the desktop entry `id` (without ".desktop") in the applications folders of the XDG data folders,
/// in the interface language where the entry has it.
std::optional<QString> desktopEntryName(const QString& id);
/// The Name of desktop-entry file contents for the locale `localeName` ("it_IT"); none when the contents are not a
/// well-formed desktop entry or it has no name.
std::optional<QString> parseDesktopEntryName(const QByteArray& contents, const QString& localeName);

/// The time from `now` back to `date` in words ("3 minutes ago", "yesterday"), in the interface language.
QString relativeTime(const QDateTime& date, const QDateTime& now);
/// The app's name, " · " and the relative time of the last copy; the time alone without a name.
QString rowDetail(const ClipboardEntry& entry, const QDateTime& now);

/// The choice a click makes with these modifiers held: Alt (Option) and Shift paste as plain text, Alt alone
/// copies, anything else pastes.
HistoryChoice clickChoice(Qt::KeyboardModifiers modifiers);

/// `text` itself when it has at most `maxLength` user-perceived characters, else its first `maxLength` of them
/// followed by "…"; a character made of several code points is never split.
QString cutToCharacters(const QString& text, int maxLength);

/// An entry's one-line title, as the tray menu's clipboard submenu (at most 50) and the history rows (300) show it:
/// for text its first non-blank line with runs of white space made one space, cut to `maxLength` characters plus
/// "…" ("Text" / "Formatted text" when blank); "Image 1920 × 1080" or "Image"; the first file's name with " +" and
/// the number of the others, or "Files".
QString menuTitle(const ClipboardEntry& entry, int maxLength);

/// "Ctrl+1" … "Ctrl+9" for the first nine rows (0-based `number`), empty for the others.
QString numberText(int number);

} // namespace HistoryRowText
