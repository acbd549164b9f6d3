/*
 * Cuts a rectangle out of a display's image as an independent copy, after converting it to pixels.
 */
#include "CaptureKit/DisplayCapture.h"

#include "CaptureKit/ScreenGeometry.h"

std::optional<QImage> DisplayCapture::cropped(const QRectF& rect) const
{
    const auto pixels = ScreenGeometry::pixelRect(rect, frame, scale, image.width(), image.height());
    if (!pixels)
        return std::nullopt;
    return image.copy(*pixels);
}
