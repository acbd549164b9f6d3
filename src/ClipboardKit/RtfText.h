#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

/// The plain text of RTF, as a reader of formatted text shows it: paragraphs as line feeds, Unicode and code-page
/// escapes decoded, fonts, colours, styles, pictures, fields' instructions and every other ignorable destination
/// left out. One pass with an explicit stack: hostile nesting cannot exhaust anything.
namespace RtfText {

/// Groups nested deeper than this make the bytes unreadable as RTF.
constexpr int maximumDepth = 1000;

/// None when the bytes are not RTF (no "{\rtf" at the start) or nest too deep.
std::optional<QString> plainText(QByteArrayView rtf);

} // namespace RtfText
