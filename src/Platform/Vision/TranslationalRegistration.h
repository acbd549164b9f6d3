#pragma once

#include <QImage>

#include <optional>

namespace Vision {

/// How far the content of `target` moved up against `reference`, in pixel rows (negative: down), from the
/// normalised correlation of the two images' row luminance profiles over every shift that leaves at least a
/// quarter of the shorter image (and 8 rows) overlapping. None when an image is empty or a profile is flat, so
/// that nothing can be aligned.
std::optional<double> verticalTranslation(const QImage& reference, const QImage& target);

} // namespace Vision
