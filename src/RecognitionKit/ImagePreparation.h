#pragma once

#include <QImage>

#include <optional>

namespace RecognitionKit {

/// The image drawn over opaque white, without alpha; an image without alpha is returned as it is, and so is one
/// that cannot be drawn.
QImage flattenedOnWhite(const QImage& image);

/// The image enlarged `factor` times (sizes truncated) with smooth interpolation, without alpha; none when the
/// new size is empty or the image cannot be drawn.
std::optional<QImage> upscaled(const QImage& image, double factor);

/// The image with every colour inverted; none for a null image.
std::optional<QImage> inverted(const QImage& image);

} // namespace RecognitionKit
