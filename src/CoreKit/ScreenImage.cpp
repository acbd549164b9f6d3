#include "CoreKit/ScreenImage.h"

namespace ScreenImage {

namespace {

std::optional<QColorSpace> usable(const std::optional<QColorSpace>& space)
{
    if (space && space->isValid())
        return space;
    return std::nullopt;
}

} // namespace

QImage::Format redrawFormat(const QImage& image)
{
    // Opaque sources stay opaque (alpha byte skipped); everything else, alpha-only masks included, keeps its
    // alpha premultiplied.
    if (image.format() != QImage::Format_Alpha8 && !image.hasAlphaChannel())
        return QImage::Format_RGB32;
    return QImage::Format_ARGB32_Premultiplied;
}

QImage converted(const QImage& image, const std::optional<QColorSpace>& target)
{
    const auto space = usable(target);
    if (!space || image.isNull())
        return image;
    const QColorSpace source = image.colorSpace();
    if (!source.isValid() || source == *space)
        return image;

    QImage bitmap = image.convertToFormat(redrawFormat(image));
    if (bitmap.isNull())
        return image;
    bitmap.convertToColorSpace(*space);
    if (bitmap.isNull() || bitmap.colorSpace() != *space)
        return image;
    return bitmap;
}

QImage scaled(const QImage& image, int width, int height, const std::optional<QColorSpace>& target)
{
    const bool mustShrink = width > 0 && height > 0 && (width < image.width() || height < image.height());
    if (!mustShrink || image.isNull())
        return converted(image, target);

    const QColorSpace own = image.colorSpace();
    const auto space = usable(target) ? usable(target) : usable(own);
    if (!space)
        return image;

    QImage source = image.convertToFormat(redrawFormat(image));
    if (source.isNull())
        return image;
    // Area-averaging downscale to exactly width × height; done before the colour conversion so that only the
    // thumbnail's pixels are converted.
    QImage bitmap = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (bitmap.isNull() || bitmap.width() != width || bitmap.height() != height)
        return image;
    bitmap = bitmap.convertToFormat(redrawFormat(image));
    if (bitmap.isNull())
        return image;
    if (own.isValid() && own != *space) {
        bitmap.convertToColorSpace(*space);
        if (bitmap.colorSpace() != *space)
            return image;
    } else {
        // An untagged source is drawn as if it were already in the target space.
        bitmap.setColorSpace(*space);
    }
    return bitmap;
}

} // namespace ScreenImage
