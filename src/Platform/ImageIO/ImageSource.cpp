#include "Platform/ImageIO/ImageSource.h"

#include "Platform/ImageIO/HeifCodec.h"
#include "Platform/ImageIO/ImageFileReader.h"

#include <QBuffer>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>

namespace ImageIO {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

/// The size in the primary image's 'ispe' box: as stored, before its rotation and mirroring.
std::optional<QSize> heifStatedSize(const QByteArray& bytes)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context
        || heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
               .code
            != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleRelease> handle(raw);
    const QSize size(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()));
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

QImage scaledDown(const QImage& image, int maxPixelSize)
{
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

std::optional<QImage> thumbnail(const QByteArray& bytes, int maxPixelSize, qint64 allocationLimit)
{
    // Four bytes a pixel, as every decoder here produces for the images we read.
    const auto image = decodeImage(bytes, ImageFileOptions { allocationLimit / 4, true, {} });
    if (!image)
        return std::nullopt;
    return scaledDown(*image, maxPixelSize);
}

} // namespace ImageIO
