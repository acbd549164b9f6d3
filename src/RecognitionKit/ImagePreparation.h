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

/// The image, dark text on a light ground, with its faint underscores drawn as dark as its text. An underscore
/// sits on a single pixel row a little below its line; drawn between two rows or in light ink, it comes out much
/// paler than the letters, and the engine's thresholding loses it. Only strokes of that shape change: one row
/// thin, a few characters long at most, paler than the text, with ink just above; everything else is kept as it is.
QImage withFaintUnderscoresDarkened(const QImage& image);

/// The image with every colour inverted; none for a null image.
std::optional<QImage> inverted(const QImage& image);

} // namespace RecognitionKit
