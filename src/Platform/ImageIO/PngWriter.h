#pragma once

#include "Platform/ImageIO/ImageWriter.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace ImageIO {

/// PNG through libpng, tuned for screen content: 8-bit RGB (RGBA when the image has alpha), the resolution in
/// pHYs, sRGB or the ICC profile of a tagged image. Rows that are mostly runs of one colour (window backgrounds,
/// text) go unfiltered, which deflate packs far better than the filtered bytes; other rows (photos, gradients)
/// keep libpng's adaptive filter choice, so they come out as libpng would write them. The rows are filtered and
/// deflated in horizontal stripes on several threads (of the caller's worker: never call it on the GUI thread), each
/// stripe primed with the data before it, so the stream is as small as one deflated in a single pass.
std::optional<QByteArray> writePng(const QImage& image, const ImageProperties& properties);

} // namespace ImageIO
