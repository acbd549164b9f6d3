#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace ImageIO {

/// Decodes a PNG, JPEG or HEIC file. The resolution the file records is in the image's dots per metre
/// (Qt's default when it records none). No value for bytes that are no such image.
std::optional<QImage> readImage(const QByteArray& bytes);

} // namespace ImageIO
