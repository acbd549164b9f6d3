#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QWidget;

/// The theme colours (ZelvixTheme) as the cards and the notice draw them. Dynamic colours follow the widget's palette:
/// a dark window colour means the dark appearance.
namespace PreviewTheme {

bool isDark(const QWidget* widget);
QColor accent(const QWidget* widget);
QColor surface(const QWidget* widget);
QColor onAccent(const QWidget* widget);
QColor primary(const QWidget* widget);
/// The hairline around a card or the notice: the primary colour, stronger where the desktop asks for contrast.
QColor outline(const QWidget* widget);
QColor navy();
QColor cream();

/// One of our SVG icons ("copy", "save", "folder", "pencil", "scissors", "close", "pin", "video", "checkmark")
/// drawn in `color` at `size` points and `devicePixelRatio`.
QPixmap icon(const QString& name, const QColor& color, int size, double devicePixelRatio = 2);

/// The desktop asks for increased contrast (a high-contrast theme). Where it cannot be known: false.
bool increasedContrast();

} // namespace PreviewTheme
