/*
 * Decodes images held in memory or in a file through decodeImage(), passing the pixel limit along.
 * A file is read first and its bytes then take the in-memory route; a FileError becomes a one-line
 * reason.
 */
#include "Platform/ImageIO/ImageReader.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/ImageFileReader.h"

#include <cerrno>
#include <cstring>

namespace ImageIO {

std::optional<QImage> readImage(const QByteArray& bytes, qint64 maximumPixels)
{
    ImageFileOptions options;
    options.maximumPixels = maximumPixels;
    // Pictures read by Qt keep their stored orientation, while HEIC still comes out turned because
    // libheif does that during decoding.
    options.applyOrientation = false;
    return decodeImage(bytes, options);
}

ImageFile readImageFile(const QString& path, qint64 maximumPixels)
{
    QByteArray bytes;
    try {
        bytes = Files::readRegularFile(path, maximumFileSize, false);
    } catch (const Files::FileError& error) {
        switch (error.code()) {
        case EINVAL:
            return { std::nullopt, QStringLiteral("not a regular file") };
        case ELOOP:
            return { std::nullopt, QStringLiteral("a symbolic link") };
        case EFBIG:
            return { std::nullopt, QStringLiteral("larger than %1 MiB").arg(maximumFileSize >> 20) };
        default:
            return { std::nullopt, QString::fromLocal8Bit(std::strerror(error.code())) };
        }
    }
    if (auto image = readImage(bytes, maximumPixels))
        return { std::move(image), QString() };
    // decodeImage() gives no reason, so a JPEG cut short gets this text too.
    return { std::nullopt, QStringLiteral("not a PNG, JPEG or HEIC image of at most %1 pixels").arg(maximumPixels) };
}

} // namespace ImageIO
