#pragma once

#include <QColorSpace>
#include <QImage>

#include <optional>

/// Prepares a captured bitmap for the screen that shows it: the screen's colour space and, for thumbnails,
/// the pixel size of the layer that shows it. Stateless; safe on any thread. Never fails: a step that cannot be
/// done gives back the input image, so a caller always has something to draw.
/// X11 screens are sRGB, so callers pass QColorSpace(QColorSpace::SRgb) as the target.
namespace ScreenImage {

/// The image in `target`, or the same image (no copy) when it has no colour space, already is in `target`,
/// there is no (valid) target, or the conversion cannot be made.
QImage converted(const QImage& image, const std::optional<QColorSpace>& target);

/// The image redrawn at exactly `width` × `height` pixels (stretched: keeping the aspect ratio is the caller's
/// choice of size) when it must shrink: both sizes positive and one of them smaller than the image's.
/// Otherwise the result of `converted`. The result is in `target`, else in the image's own colour space.
QImage scaled(const QImage& image, int width, int height, const std::optional<QColorSpace>& target);

/// The 32-bit format of every redraw: premultiplied ARGB when the source may hold alpha, opaque RGB32 when not.
QImage::Format redrawFormat(const QImage& image);

} // namespace ScreenImage
