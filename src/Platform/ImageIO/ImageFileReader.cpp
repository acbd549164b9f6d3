#include "Platform/ImageIO/ImageFileReader.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/HeifCodec.h"
#include "Platform/ImageIO/ImageReader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <limits>
#include <mutex>

namespace ImageIO {

namespace {

// The widest pixel format an image decodes to (16 bits per channel, four channels).
constexpr qint64 widestPixelBytes = 8;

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

} // namespace

std::optional<QImage> decodeImage(const QByteArray& bytes, const ImageFileOptions& options)
{
    if (looksLikeHeif(bytes)) {
        if (!options.requiredFormat.isEmpty() && options.requiredFormat != "heic")
            return std::nullopt;
        // libheif applies the file's rotation and mirroring while decoding.
        return readHeic(bytes, options.maximumPixels);
    }
    const bool isJpeg = bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
    if (isJpeg && !jpegIsComplete(bytes))
        return std::nullopt;

    raiseQtAllocationLimit(options.maximumPixels);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // PNG and JPEG are told by their signature: Qt would otherwise ask every image format plugin first, loading all
    // of them and their codec libraries at the first picture read. Any other format is left to Qt to find.
    static constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
    const bool isPng = bytes.startsWith(QByteArrayView(pngSignature, sizeof pngSignature - 1));
    QImageReader reader(&buffer, isPng ? "png" : isJpeg ? "jpeg" : QByteArray());
    reader.setAutoDetectImageFormat(!isPng && !isJpeg);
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

std::optional<QImage> decodeImageFile(const QString& path, const ImageFileOptions& options)
{
    try {
        return decodeImage(Files::readRegularFile(path, maximumFileSize), options);
    } catch (const Files::FileError&) {
        return std::nullopt;
    }
}

} // namespace ImageIO
