// libheif behind the HEIF component's entry: the program loads this on first use.
#include "Platform/ImageIO/HeifComponent.h"

#include <QColorSpace>

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// These deleters let every early return below release what libheif handed out. The context is
// declared first in each function, so it is freed last, after the images and handles made from it.
struct ContextDeleter {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
};
struct ImageDeleter {
    void operator()(heif_image* p) const { heif_image_release(p); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Options = std::unique_ptr<heif_encoding_options, OptionsDeleter>;

// The `userdata` pointer is the QByteArray that write() passes to heif_context_write. Appending
// keeps the result whole however many pieces arrive.
heif_error appendHeifBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
}

/// The primary image of the file `bytes` (which the context reads in place: they outlive it); null when damaged.
Handle primaryImage(heif_context* context, const QByteArray& bytes)
{
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return nullptr;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context, &raw).code != heif_error_Ok)
        return nullptr;
    return Handle(raw);
}

bool isSupported(const QByteArray& bytes)
{
    // The type is decided from the first 64 bytes at most, which also keeps the length within an
    // int. Any answer other than a definite yes counts as unsupported.
    const auto type = heif_check_filetype(
        reinterpret_cast<const uint8_t*>(bytes.constData()), int(qMin<qsizetype>(bytes.size(), 64)));
    return type == heif_filetype_yes_supported;
}

std::optional<QByteArray> write(const QImage& source, int quality, const QByteArray& exif)
{
    if (source.isNull())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    // Both formats store their bytes in the order R, G, B (and A) on any platform, with colour not
    // premultiplied by alpha, as the interleaved chroma chosen below expects. Images without alpha
    // take three bytes per pixel instead of four.
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();

    Context context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    // This fails when libheif has no HEVC encoder available, and the caller then gets no value.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    Encoder encoder(rawEncoder);
    if (heif_encoder_set_lossy_quality(encoder.get(), quality).code != heif_error_Ok)
        return std::nullopt;

    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code
        != heif_error_Ok)
        return std::nullopt;
    Image heifImage(rawImage);
    if (heif_image_add_plane(heifImage.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    // Rows are copied one at a time because the two sides may pad them differently: 5 RGB pixels
    // are 15 bytes, which QImage pads to 16, while libheif reports its own stride. Only the pixel
    // bytes are copied, never the padding.
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), image.constScanLine(y), rowBytes);

    // sRGB is what a reader assumes without a profile; any other space travels as its ICC profile.
    const QColorSpace space = source.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        const QByteArray icc = space.iccProfile();
        if (!icc.isEmpty())
            heif_image_set_raw_color_profile(heifImage.get(), "prof", icc.constData(), size_t(icc.size()));
    }

    Options options(heif_encoding_options_alloc());
    options->save_alpha_channel = alpha ? 1 : 0;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), options.get(), &rawHandle).code
        != heif_error_Ok)
        return std::nullopt;
    // The handle stands for the encoded image inside the context; the Exif block is attached
    // through it, so this has to follow encoding and precede writing.
    Handle handle(rawHandle);

    if (heif_context_add_exif_metadata(context.get(), handle.get(), exif.constData(), int(exif.size())).code
        != heif_error_Ok)
        return std::nullopt;

    QByteArray bytes;
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = appendHeifBytes;
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return std::nullopt;
    return bytes;
}

std::optional<std::pair<QImage, QByteArray>> read(const QByteArray& bytes, qint64 maximumPixels)
{
    Context context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    // libheif's own limit, per side, guards what it sizes while parsing (tiles, grids) before the check below.
    heif_context_set_maximum_image_size_limit(context.get(), int(std::min<qint64>(maximumPixels, INT_MAX)));
    const Handle handle = primaryImage(context.get(), bytes);
    if (!handle)
        return std::nullopt;
    // Multiplied in 64 bits, as 50000 × 50000 is 2,500,000,000 and would overflow an int. The
    // check comes before decoding, so an oversized picture is turned away before its pixels are
    // decoded.
    const qint64 declared
        = qint64(heif_image_handle_get_width(handle.get())) * qint64(heif_image_handle_get_height(handle.get()));
    if (declared <= 0 || declared > maximumPixels)
        return std::nullopt;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code
        != heif_error_Ok)
        return std::nullopt;
    Image heifImage(rawImage);
    // The size is taken from the decoded image and not from the handle, so that the copy below
    // matches the plane that was really allocated.
    const int width = heif_image_get_width(heifImage.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(heifImage.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return std::nullopt;
    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);

    QByteArray exif;
    heif_item_id exifId = 0;
    // There is room for one id, so only the first Exif block is used. A missing or unreadable
    // block leaves `exif` empty and the picture is still returned.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &exifId, 1) == 1) {
        QByteArray block(qsizetype(heif_image_handle_get_metadata_size(handle.get(), exifId)), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle.get(), exifId, block.data()).code == heif_error_Ok)
            exif = block;
    }
    return std::make_pair(std::move(image), std::move(exif));
}

// Parses the file's structure without decoding any pixels. A picture stored as 4032 × 3024 with a
// quarter turn gives 4032 × 3024 here, not the turned size.
std::optional<QSize> statedSize(const QByteArray& bytes)
{
    Context context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    const Handle handle = primaryImage(context.get(), bytes);
    if (!handle)
        return std::nullopt;
    const QSize size(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()));
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

// Filled by position, so the order must follow the members of HeifComponent. Callers keep the
// pointer to this object, so it has to stay valid for as long as they use it.
const ImageIO::HeifComponent component { isSupported, write, read, statedSize };

} // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even when the
// library is built with hidden symbols. The name must equal the string in
// VANTORELLE_HEIF_COMPONENT_ENTRY, by which the loader asks for it; rename both together.
extern "C" __attribute__((visibility("default"))) const ImageIO::HeifComponent* vantorelleHeifComponent()
{
    return &component;
}
