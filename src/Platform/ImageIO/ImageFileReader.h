#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ImageIO {

/// How an image file is read.
struct ImageFileOptions {
    /// Images that declare more pixels than this are refused before any pixel memory is taken.
    qint64 maximumPixels = 0;
    /// Turns the image upright as its Exif orientation (JPEG) or its transformations (HEIC) say.
    bool applyOrientation = true;
    /// Accept only this format, as Qt names it ("png"), told from the bytes whatever the file is called. Empty:
    /// any format Qt reads, and HEIC.
    QByteArray requiredFormat;
};

/// Decodes the first image of `bytes`: PNG and JPEG (and the other formats Qt reads) through QImageReader, HEIC
/// through libheif. The resolution the file records is in the image's dots per metre (Qt's 72 dpi when it records
/// none; a HEIC file's from its Exif block). No value for anything that is not such an image, is damaged (a JPEG
/// cut short included), or declares more than `maximumPixels`, which is checked before any pixel memory is taken.
std::optional<QImage> decodeImage(const QByteArray& bytes, const ImageFileOptions& options);

/// Reads the regular file at `path` (symbolic links followed, at most `maximumFileSize` bytes) and decodes it.
/// Opening never waits: a FIFO or a folder fails at once. Blocks on the disk and decodes: call it off the GUI thread.
std::optional<QImage> decodeImageFile(const QString& path, const ImageFileOptions& options);

} // namespace ImageIO
