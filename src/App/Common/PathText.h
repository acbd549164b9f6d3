#pragma once

#include <QString>

namespace PathText {

/// A path as the app shows it: the home folder as "~", on one line (control characters, such as a newline in a
/// folder's name, as the replacement mark).
QString shown(const QString& path);

} // namespace PathText
