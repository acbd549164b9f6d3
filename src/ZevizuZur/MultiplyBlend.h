#pragma once

#include <QImage>
#include <QRect>

/// Qt's multiply composition of one colour into 32-bit premultiplied pixels, weighted by a coverage mask, in one
/// pass: Dca' = Sca × Dca + Sca × (1 − Da) + Dca × (1 − Sa), each product rounded to the nearest of 255 steps and each
/// sum capped at 255. Qt's own runs through a general path many times slower.
namespace MultiplyBlend {

/// Multiplies `premultiplied` into `image` (Format_RGB32 or Format_ARGB32_Premultiplied) inside `area`, each pixel
/// weighted by the coverage in `mask` (Format_Alpha8, the size of `area`). Pixels of coverage 0 stay as they are.
void intoImage(QImage& image, const QRect& area, const QImage& mask, QRgb premultiplied);

} // namespace MultiplyBlend
