#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ImageIO {

/// What is recorded in the file beside the pixels.
struct ImageProperties {
    /// Resolution in dots per inch, the same for both directions.
    double dotsPerInch = 72.0;
    /// 0 (smallest file) to 1 (best quality); only lossy formats use it.
    std::optional<double> lossyCompressionQuality;
};

/// The uniform type names a writer exists for.
inline const QString pngType = QStringLiteral("public.png");
inline const QString jpegType = QStringLiteral("public.jpeg");
inline const QString heicType = QStringLiteral("public.heic");

/// Whether `contentType` names a format this module can write.
bool canWrite(const QString& contentType);

/// Encodes `image` as one file of `contentType`. No value when the type has no writer or the encoder fails;
/// never partial bytes. Safe to call from any thread at once.
std::optional<QByteArray> writeImage(
    const QImage& image, const QString& contentType, const ImageProperties& properties);

/// `image` laid onto opaque white, without an alpha channel (RGB with a padding byte), at its pixel size.
/// Keeps the image's colour space; an image without one is tagged sRGB. No value for an image that cannot be drawn.
std::optional<QImage> flattenedOnWhite(const QImage& image);

} // namespace ImageIO
