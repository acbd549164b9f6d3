/*
 * Reads an image's stated size without decoding it, and makes thumbnails by decoding the whole
 * image under a memory limit before shrinking it.
 */
#include "Platform/ImageIO/ImageSource.h"

#include "Platform/ImageIO/HeifCodec.h"
#include "Platform/ImageIO/ImageFileReader.h"

#include <QBuffer>
#include <QImageReader>

#include <memory>

namespace ImageIO {

namespace {

QImage scaledDown(const QImage& image, int maxPixelSize)
{
    // Both sides must fit: with a limit of 1000, 4000 × 3000 becomes 1000 × 750, while 800 × 600
    // is returned unchanged.
    if (image.width() <= maxPixelSize && image.height() <= maxPixelSize)
        return image;
    return image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::optional<QSize> statedPixelSize(const QByteArray& bytes)
{
    if (looksLikeHeif(bytes))
        return heifStatedSize(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

// The byte limit becomes a pixel limit by whole division: 400,000,000 bytes admit 100,000,000
// pixels, and fewer than 4 bytes admit none.
std::optional<QImage> thumbnail(const QByteArray& bytes, int maxPixelSize, qint64 allocationLimit)
{
    // Four bytes a pixel, as every decoder here produces for the images we read.
    const auto image = decodeImage(bytes, ImageFileOptions { allocationLimit / 4, true, {} });
    if (!image)
        return std::nullopt;
    return scaledDown(*image, maxPixelSize);
}

} // namespace ImageIO
