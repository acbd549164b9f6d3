#pragma once

#include "CoreKit/ZelvixTheme.h"

#include <QColor>

/// The overlay's fixed colours: the theme's gold, navy (alpha 0.96) and cream, with the alpha the overlay asks for.
namespace OverlayStyle {
inline QColor gold(double alpha = 1.0)
{
    QColor c = ZelvixTheme::gold();
    c.setAlphaF(float(alpha));
    return c;
}
/// Navy carries its own alpha 0.96; `alpha` replaces it where the overlay asks for another one.
inline QColor navy(double alpha = ZelvixTheme::navy().alphaF())
{
    QColor c = ZelvixTheme::navy();
    c.setAlphaF(float(alpha));
    return c;
}
inline QColor cream()
{
    return ZelvixTheme::cream();
}
} // namespace OverlayStyle
