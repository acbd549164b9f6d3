#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>
#include <utility>

namespace ImageIO {

/// What the HEIF component offers: libheif with its encoders and decoders (x265, libde265, AV1), loaded when a
/// HEIF file is first written or read, so the idle app maps none of them.
struct HeifComponent {
    /// libheif reads this file type (the bytes start with an ISO media 'ftyp' box naming a brand it supports).
    bool (*isSupported)(const QByteArray& bytes);
    /// HEVC in HEIF at lossy `quality` 0–100, with `exif` as the image's Exif block. No value where libheif fails.
    std::optional<QByteArray> (*write)(const QImage& image, int quality, const QByteArray& exif);
    /// The primary image as stored, with its Exif block (empty without one); no value for damaged bytes or when the
    /// primary image is larger than `maximumPixels`.
    std::optional<std::pair<QImage, QByteArray>> (*read)(const QByteArray& bytes, qint64 maximumPixels);
    /// The size in the primary image's 'ispe' box: as stored, before its rotation and mirroring.
    std::optional<QSize> (*statedSize)(const QByteArray& bytes);
};

} // namespace ImageIO

/// The name of the component's entry function, which returns its HeifComponent.
#define VANTORELLE_HEIF_COMPONENT_ENTRY "vantorelleHeifComponent"
