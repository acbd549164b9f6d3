#pragma once

#include <QFont>
#include <QString>

namespace MenuText {

/// Widest an outside text (a device name, a copied text) may draw in a menu row before it is elided.
inline constexpr int maximumWidth = 420;

/// An outside text as one plain line: line breaks, tabs and other control characters become spaces, runs of
/// spaces one, the rest is elided to `maximumWidth` in `font`. For widgets that show no mnemonics (combo boxes).
QString oneLine(const QString& text, const QFont& font);

/// An outside text as one plain menu row: line breaks, tabs and other control characters become spaces, runs of
/// spaces one, the rest is elided to `maximumWidth` in `font`, and "&" is doubled so it never marks a mnemonic.
/// Menus draw no markup, so tags show as the characters they are.
QString plainTitle(const QString& text, const QFont& font);

} // namespace MenuText
