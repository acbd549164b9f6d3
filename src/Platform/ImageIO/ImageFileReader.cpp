#include "Platform/ImageIO/ImageFileReader.h"

#include "Platform/Files/FileCopy.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/HeifCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <cmath>
#include <memory>
#include <limits>
#include <mutex>

namespace ImageIO {

namespace {

// The widest pixel format an image decodes to (16 bits per channel, four channels).
constexpr qint64 widestPixelBytes = 8;

struct ContextDeleter {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};

/// Qt refuses images above its own allocation limit (128 MB by default, a 5800 × 5800 image); our own limit is
/// checked on the declared size first, so Qt's is raised to let every image within ours through.
void raiseQtAllocationLimit(qint64 maximumPixels)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const qint64 megabytes = (std::min(maximumPixels, qint64(1) << 40) * widestPixelBytes + (1 << 20) - 1) >> 20;
    if (megabytes > QImageReader::allocationLimit())
        QImageReader::setAllocationLimit(int(std::min<qint64>(megabytes, std::numeric_limits<int>::max())));
}

/// Whether a JPEG stream runs to its end-of-image marker. libjpeg decodes a file cut off in its scan data
/// "successfully", greying out what is missing; such a file is damaged, not an image.
bool jpegIsComplete(const QByteArray& bytes)
{
    const auto at = [&bytes](qsizetype i) { return uchar(bytes.at(i)); };
    const qsizetype size = bytes.size();
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 1 < size) {
        if (at(i) != 0xFF)
            return false;
        while (i + 1 < size && at(i + 1) == 0xFF)
            ++i;
        if (i + 1 >= size)
            return false;
        const uchar marker = at(i + 1);
        i += 2;
        if (marker == 0xD9)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (i + 2 > size)
            return false;
        const qsizetype length = (qsizetype(at(i)) << 8) | at(i + 1);
        if (length < 2 || i + length > size)
            return false;
        i += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: 0xFF is followed by a stuffed 0x00 or a restart marker, anything else ends it.
        while (i + 1 < size) {
            const uchar next = at(i + 1);
            if (at(i) == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++i;
        }
    }
    return false;
}

std::optional<QImage> decodeHeif(const QByteArray& bytes, const ImageFileOptions& options)
{
    const int maximumSide = int(std::min<qint64>(options.maximumPixels, std::numeric_limits<int>::max()));
    const auto pixels = heifDeclaredPixels(bytes, maximumSide);
    if (!pixels || *pixels > options.maximumPixels)
        return std::nullopt;
    // libheif applies the file's rotation and mirroring while decoding.
    return readHeic(bytes);
}

} // namespace

std::optional<qint64> heifDeclaredPixels(const QByteArray& bytes, int maximumSide)
{
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), maximumSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw);
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return width * height;
}

std::optional<QImage> decodeImageFile(const QString& path, const ImageFileOptions& options)
{
    Files::Descriptor fd;
    try {
        fd = Files::openForReading(path);
    } catch (const Files::FileError&) {
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;

    if (looksLikeHeif(file.peek(64))) {
        if (!options.requiredFormat.isEmpty() && options.requiredFormat != "heic")
            return std::nullopt;
        return decodeHeif(file.readAll(), options);
    }

    raiseQtAllocationLimit(options.maximumPixels);
    // JPEG is read whole first, so that a file cut short can be told from a complete one.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    const QByteArray head = file.peek(3);
    const bool isJpeg = head.size() == 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF;
    if (isJpeg) {
        jpeg = file.readAll();
        if (!jpegIsComplete(jpeg))
            return std::nullopt;
        buffer.open(QIODevice::ReadOnly);
    }
    QImageReader reader(isJpeg ? static_cast<QIODevice*>(&buffer) : &file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(options.applyOrientation);
    if (!reader.canRead())
        return std::nullopt;
    if (!options.requiredFormat.isEmpty() && reader.format() != options.requiredFormat)
        return std::nullopt;
    // The header's size, before a single pixel is decoded; a format that cannot tell it up front is refused.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()
        || qint64(declared.width()) * qint64(declared.height()) > options.maximumPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace ImageIO
