#include "Platform/ImageIO/ImageReader.h"

#include "Platform/ImageIO/HeifCodec.h"

namespace ImageIO {

std::optional<QImage> readImage(const QByteArray& bytes)
{
    if (looksLikeHeif(bytes))
        return readHeic(bytes);
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace ImageIO
