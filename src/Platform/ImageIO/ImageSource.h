#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace ImageIO {

/// The pixel size that an image file (PNG, JPEG, GIF, TIFF, HEIC) states in its header, before any orientation is
/// applied; nothing is decoded. None when no header can be read.
std::optional<QSize> statedPixelSize(const QByteArray& bytes);

/// The file's first image decoded whole, turned upright by its orientation, and scaled down (never up) so that its
/// longer side is at most `maxPixelSize`. None when it cannot be decoded, or when decoding it would take more than
/// `allocationLimit` bytes: the header's size is checked before anything is decoded.
std::optional<QImage> thumbnail(const QByteArray& bytes, int maxPixelSize, qint64 allocationLimit);

} // namespace ImageIO
