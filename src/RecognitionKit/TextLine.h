#pragma once

#include <QRectF>
#include <QString>

#include <vector>

/// One recognised line.
struct TextLine {
    /// The line as the recognizer read it.
    QString text;
    /// Where the line lies, in pixels of the image given to the recognizer, origin at its top-left corner, y down.
    QRectF frame;
    /// The text region (from 0) the line was found in.
    int region = 0;

    friend bool operator==(const TextLine&, const TextLine&) = default;
};

namespace RecognitionKit {

/// The lines' texts, trimmed of spaces and tabs, one after another. Lines of one paragraph (same region, the next
/// close below and at nearly the same left edge) are joined by a space when `joinsLines` is on; every other pair
/// by a line feed. Lines with nothing but spaces are left out.
QString joinedText(const std::vector<TextLine>& lines, bool joinsLines);

} // namespace RecognitionKit
