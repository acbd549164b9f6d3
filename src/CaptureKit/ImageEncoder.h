#pragma once

#include "CaptureKit/ImageExportError.h"
#include "CaptureKit/ImageFormat.h"

#include <QByteArray>
#include <QImage>

#include <optional>

/// Turns a captured bitmap into the bytes of an image file. Stateless; safe from any thread at once.
/// Synchronous and CPU-heavy: callers run it inside their own background work, never on the GUI thread.
namespace ImageEncoder {

/// 72 dots per inch for each point.
inline constexpr double pointsPerInch = 72.0;
inline constexpr double lossyCompressionQuality = 0.9;

/// The file bytes of `image` in `format`, with a resolution of 72 × max(scale, 1) dots per inch.
/// `transparent` says the image's transparent parts belong to it (a window's corners and shadow): a PNG keeps
/// them, a JPEG or HEIC gets them laid onto white. Throws ImageExportError encodingFailed(format).
QByteArray encode(const QImage& image, ImageFormat format, bool transparent, double scale);

/// `image` laid onto opaque white without alpha; none when no bitmap could be made for it.
std::optional<QImage> flattened(const QImage& image);

} // namespace ImageEncoder
