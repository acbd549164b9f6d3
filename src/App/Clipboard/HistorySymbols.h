#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

#include "ClipboardKit/ClipboardEntry.h"

/// Our monochrome symbols (the tray menu's SVGs) drawn in one colour, for the history panel and its rows.
namespace HistorySymbols {

/// The symbol a row shows for an entry of `kind` without a picture of its own.
QString name(ClipboardKind kind);

/// `name` drawn in `color`, `size` points square at `ratio` device pixels per point; null for an unknown name.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal ratio = 1.0);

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
