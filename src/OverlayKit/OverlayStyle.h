#pragma once

#include <QColor>

/// The overlay's fixed colours: the theme's gold, navy (alpha 0.96) and cream.
namespace OverlayStyle {
inline QColor gold(double alpha = 1.0)
{
    QColor c(226, 183, 127);
    c.setAlphaF(float(alpha));
    return c;
}
/// Navy carries its own alpha 0.96; `alpha` replaces it where the overlay asks for another one.
inline QColor navy(double alpha = 0.96)
{
    QColor c(27, 49, 73);
    c.setAlphaF(float(alpha));
    return c;
}
inline QColor cream()
{
    return QColor(245, 241, 235);
}
} // namespace OverlayStyle
