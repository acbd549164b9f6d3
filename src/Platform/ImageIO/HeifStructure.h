#pragma once

#include <QByteArray>

#include <optional>

namespace ImageIO {

/// The largest picture, in pixels, that decoding a HEIF file may build, read from the file's structure alone: every
/// grid's and overlay's canvas and the coded picture of every HEVC sequence parameter set, whether in a decoder
/// configuration or in an image's own data (less the padding to whole coding blocks). libheif sizes its buffers from
/// these while decoding, whatever the primary image declares, so they are held to the limit first. None when the
/// structure cannot be read (item data outside the file or its "idat" box among it) or holds an image coded other
/// than in HEVC.
std::optional<qint64> heifLargestImagePixels(const QByteArray& bytes);

} // namespace ImageIO
