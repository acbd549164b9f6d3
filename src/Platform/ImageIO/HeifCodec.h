#pragma once

#include "Platform/ImageIO/ImageWriter.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace ImageIO {

/// HEIC (HEVC in HEIF) through libheif with its x265 encoder, in the HEIF component (loaded on first use; without it
/// nothing is written or read). The resolution travels in an Exif block
/// (XResolution, YResolution, ResolutionUnit inches), as HEIF has no field of its own for it.
std::optional<QByteArray> writeHeic(const QImage& image, const ImageProperties& properties);
/// No value for damaged bytes or an image of more than `maximumPixels` pixels (checked before decoding).
std::optional<QImage> readHeic(const QByteArray& bytes, qint64 maximumPixels);
/// Whether libheif reads these bytes; loads the HEIF component only for bytes that start as ISO media files do.
bool looksLikeHeif(const QByteArray& bytes);
/// The size in the primary image's 'ispe' box: as stored, before its rotation and mirroring.
std::optional<QSize> heifStatedSize(const QByteArray& bytes);

/// The Exif (TIFF) block that records a resolution, and the resolution read back from one.
QByteArray exifWithResolution(double dotsPerInch);
std::optional<double> resolutionFromExif(const QByteArray& exif);

} // namespace ImageIO
