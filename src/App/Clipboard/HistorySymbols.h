#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

#include "ClipboardKit/ClipboardEntry.h"

/// Which of our monochrome symbols (CoreKit/SymbolImages.h) the history panel's rows show.
namespace HistorySymbols {

/// The symbol a row shows for an entry of `kind` without a picture of its own.
QString name(ClipboardKind kind);

} // namespace HistorySymbols

struct ClipboardEntry;
class QIcon;

/// The icon of an entry's first file: its file's own type when it is still at its path, else the stored type, else
/// a generic data file's. None for an entry without files.
namespace HistoryFileIcon {

/// The icon theme's name for the first file's type ("application-pdf"); none without files.
std::optional<QString> iconName(const ClipboardEntry& entry);
/// That icon from the theme (its generic form when the theme lacks it); none without files or without an icon.
std::optional<QIcon> fileIcon(const ClipboardEntry& entry);

} // namespace HistoryFileIcon
