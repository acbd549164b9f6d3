#pragma once

#include "Platform/ImageIO/ImageWriter.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace ImageIO {

/// PNG through libpng, tuned for screen content: 8-bit RGB (RGBA when the image has alpha), the resolution in
/// pHYs, sRGB or the ICC profile of a tagged image. Drawn rows (window backgrounds, text, shapes) go unfiltered,
/// which deflate packs far better than filtered bytes; rows that cross a photo, a gradient or noise get the filter
/// whose bytes look the most compressible, and deflate's strategy follows what most rows of a stripe are. The rows
/// are filtered and deflated in horizontal stripes on several threads (of the caller's worker: never call it on the
/// GUI thread), each stripe primed with the data before it, so the stream is as small as one deflated in one pass.
std::optional<QByteArray> writePng(const QImage& image, const ImageProperties& properties);

} // namespace ImageIO
