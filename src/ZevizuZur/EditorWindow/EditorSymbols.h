#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

/// The editor's symbols: monochrome SVG drawings named after the symbols the editor's controls show
/// ("arrow.up.right"), painted in the colour a control asks for.
namespace EditorSymbols {

/// The symbol in `color` at 1× and 2×; a null icon for an unknown name.
QIcon icon(const QString& name, const QColor& color);
/// The same symbol in a colour for enabled and one for disabled controls.
QIcon icon(const QString& name, const QColor& color, const QColor& disabled);

} // namespace EditorSymbols
