#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

/// Our monochrome symbols (one SVG per symbol name, "doc.on.doc"), drawn in whatever colour the place showing them
/// asks for, so they follow the theme.
namespace SymbolImages {

/// `name` drawn in `color`, `size` points square at `ratio` device pixels per point; null for an unknown name.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal ratio = 1.0);

/// `name` in `color` at 1× and 2×, `size` points square, and in `disabled` for a disabled control when that is
/// valid; a null icon for an unknown name.
QIcon icon(const QString& name, const QColor& color, const QColor& disabled = QColor(), int size = 16);

/// The app's badge (the drawing of its tray icon) filled with `color` instead of its own green, `size` points square
/// at `ratio` device pixels per point.
QPixmap appBadge(const QColor& color, int size, qreal ratio = 1.0);

/// A copy of a finished drawing that leaves the painting behind. An image or pixmap that was painted on keeps the
/// paint engine made for it, with every buffer its drawing grew (tens of kB for a symbol's curves), as long as it
/// lives; drawings that menus, lists and caches keep for the whole session are kept as such a copy.
QPixmap unpainted(const QPixmap& drawing);
QImage unpainted(const QImage& drawing);

} // namespace SymbolImages
