/*
 * Encodes an image in the requested format, flattening it first where needed, and reports each
 * failed step as the same encoding error for that format.
 */
#include "CaptureKit/ImageEncoder.h"

#include "Platform/ImageIO/ImageWriter.h"

#include <algorithm>

namespace ImageEncoder {

QByteArray encode(const QImage& image, ImageFormat format, bool transparent, double scale)
{
    QImage toWrite = image;
    // The caller's flag decides, the pixels are not inspected. PNG keeps its transparency; other
    // formats get the image laid on white.
    if (transparent && format != ImageFormat::png) {
        const auto flat = flattened(image);
        if (!flat)
            throw ImageExportError::makeEncodingFailed(format);
        toWrite = *flat;
    }
    if (!ImageIO::canWrite(format.contentType()))
        throw ImageExportError::makeEncodingFailed(format);

    // The scale goes into the resolution, not the pixels: 2.0 doubles pointsPerInch, while 0.5
    // counts as 1.
    ImageIO::ImageProperties properties;
    // Written this way round so that a NaN scale counts as 1 too.
    properties.dotsPerInch = pointsPerInch * (scale > 1.0 ? scale : 1.0);
    if (format == ImageFormat::jpeg || format == ImageFormat::heic)
        properties.lossyCompressionQuality = lossyCompressionQuality;
    const auto bytes = ImageIO::writeImage(toWrite, format.contentType(), properties);
    if (!bytes)
        throw ImageExportError::makeEncodingFailed(format);
    return *bytes;
}

std::optional<QImage> flattened(const QImage& image)
{
    return ImageIO::flattenedOnWhite(image);
}

} // namespace ImageEncoder
