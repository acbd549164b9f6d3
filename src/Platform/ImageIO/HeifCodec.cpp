#include "Platform/ImageIO/HeifCodec.h"

#include "Platform/ImageIO/HeifStructure.h"

#include <QColorSpace>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace ImageIO {

namespace {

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

heif_error appendHeifBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
}

constexpr quint16 tagXResolution = 0x011A;
constexpr quint16 tagYResolution = 0x011B;
constexpr quint16 tagResolutionUnit = 0x0128;
constexpr quint16 typeShort = 3;
constexpr quint16 typeRational = 5;

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray exifWithResolution(double dotsPerInch)
{
    // A little-endian TIFF header and one IFD with three entries; the two rationals follow the IFD.
    const quint32 denominator = std::fabs(dotsPerInch - std::round(dotsPerInch)) < 1e-9 ? 1 : 1000;
    const quint32 numerator = static_cast<quint32>(std::llround(dotsPerInch * denominator));
    const quint32 ifdOffset = 8;
    const quint16 entries = 3;
    const quint32 dataOffset = ifdOffset + 2 + entries * 12 + 4;
    QByteArray out;
    out.append("II", 2);
    put16(out, 42);
    put32(out, ifdOffset);
    put16(out, entries);
    put16(out, tagXResolution);
    put16(out, typeRational);
    put32(out, 1);
    put32(out, dataOffset);
    put16(out, tagYResolution);
    put16(out, typeRational);
    put32(out, 1);
    put32(out, dataOffset + 8);
    put16(out, tagResolutionUnit);
    put16(out, typeShort);
    put32(out, 1);
    put16(out, 2); // inches
    put16(out, 0);
    put32(out, 0); // no next IFD
    for (int i = 0; i < 2; ++i) {
        put32(out, numerator);
        put32(out, denominator);
    }
    return out;
}

std::optional<double> resolutionFromExif(const QByteArray& exif)
{
    // libheif hands the block back behind a 4-byte offset to the TIFF header; find the header itself.
    qsizetype start = exif.indexOf(QByteArrayLiteral("II*\0"));
    const qsizetype bigEndianStart = exif.indexOf(QByteArray("MM\0*", 4));
    if (start < 0 || (bigEndianStart >= 0 && bigEndianStart < start))
        start = bigEndianStart;
    if (start < 0)
        return std::nullopt;
    const QByteArray tiff = exif.mid(start);
    const bool little = tiff.startsWith("II");
    const auto u16 = [&](qsizetype at) -> std::optional<quint32> {
        if (at < 0 || at + 2 > tiff.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint16>(tiff.constData() + at)
                      : qFromBigEndian<quint16>(tiff.constData() + at);
    };
    const auto u32 = [&](qsizetype at) -> std::optional<quint32> {
        if (at < 0 || at + 4 > tiff.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint32>(tiff.constData() + at)
                      : qFromBigEndian<quint32>(tiff.constData() + at);
    };
    const auto ifd = u32(4);
    if (!ifd)
        return std::nullopt;
    const auto count = u16(*ifd);
    if (!count)
        return std::nullopt;
    std::optional<double> xResolution;
    quint32 unit = 2;
    for (quint32 i = 0; i < *count; ++i) {
        const qsizetype entry = *ifd + 2 + qsizetype(i) * 12;
        const auto tag = u16(entry);
        const auto type = u16(entry + 2);
        if (!tag || !type)
            return std::nullopt;
        if (*tag == tagXResolution && *type == typeRational) {
            const auto offset = u32(entry + 8);
            const auto num = offset ? u32(*offset) : std::nullopt;
            const auto den = offset ? u32(*offset + 4) : std::nullopt;
            if (num && den && *den != 0)
                xResolution = double(*num) / double(*den);
        } else if (*tag == tagResolutionUnit && *type == typeShort) {
            unit = u16(entry + 8).value_or(2);
        }
    }
    if (!xResolution)
        return std::nullopt;
    // Unit 3 is centimetres.
    return unit == 3 ? *xResolution * 2.54 : *xResolution;
}

bool looksLikeHeif(const QByteArray& bytes)
{
    const auto type = heif_check_filetype(
        reinterpret_cast<const uint8_t*>(bytes.constData()), int(qMin<qsizetype>(bytes.size(), 64)));
    return type == heif_filetype_yes_supported;
}

std::optional<QByteArray> writeHeic(const QImage& source, const ImageProperties& properties)
{
    if (source.isNull())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();

    Context context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    Encoder encoder(rawEncoder);
    const double quality = properties.lossyCompressionQuality.value_or(0.9);
    if (heif_encoder_set_lossy_quality(encoder.get(), int(std::lround(qBound(0.0, quality, 1.0) * 100))).code
        != heif_error_Ok)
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
    Handle handle(rawHandle);

    const QByteArray exif = exifWithResolution(properties.dotsPerInch);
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

std::optional<QImage> readHeic(const QByteArray& bytes, qint64 maximumPixels)
{
    // libheif builds every picture the file declares at the size it declares (a tile's coded picture, a grid's
    // canvas), whatever the primary image's own size: all of them are held to the limit before it reads a thing.
    const auto largest = heifLargestImagePixels(bytes);
    if (!largest || *largest > maximumPixels)
        return std::nullopt;
    Context context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    // libheif's own limit, per side, guards what it sizes while parsing (tiles, grids) before the check below.
    heif_context_set_maximum_image_size_limit(context.get(), int(std::min<qint64>(maximumPixels, INT_MAX)));
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    Handle handle(rawHandle);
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

    heif_item_id exifId = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &exifId, 1) == 1) {
        QByteArray exif(qsizetype(heif_image_handle_get_metadata_size(handle.get(), exifId)), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle.get(), exifId, exif.data()).code == heif_error_Ok) {
            if (const auto dpi = resolutionFromExif(exif)) {
                const int dotsPerMeter = int(std::lround(*dpi / 0.0254));
                image.setDotsPerMeterX(dotsPerMeter);
                image.setDotsPerMeterY(dotsPerMeter);
            }
        }
    }
    return image;
}

} // namespace ImageIO
