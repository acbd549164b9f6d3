#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ImageIO {

/// The most pixels an image read from outside may decode to (a 10,000 × 10,000 image): a small file that claims
/// a huge image must not take the memory of the machine.
constexpr qint64 defaultMaximumPixels = 100'000'000;
/// The largest image file read.
constexpr qint64 maximumFileSize = qint64(512) << 20;

/// Decodes a PNG, JPEG or HEIC file. The resolution the file records is in the image's dots per metre
/// (Qt's default when it records none). No value for bytes that are no such image, or one of more than
/// `maximumPixels` pixels.
std::optional<QImage> readImage(const QByteArray& bytes, qint64 maximumPixels = defaultMaximumPixels);

/// An image file read, or why it could not be (one line, without the path).
struct ImageFile {
    std::optional<QImage> image;
    QString error;
};

/// Reads and decodes the image file at `path`. Only a regular file is read: opening never waits (a FIFO is refused,
/// not waited on) and a symbolic link as the file itself is refused. Blocks on the disk: call it off the GUI thread.
ImageFile readImageFile(const QString& path, qint64 maximumPixels = defaultMaximumPixels);

} // namespace ImageIO
