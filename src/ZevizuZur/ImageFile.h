#pragma once

#include <QCoroTask>
#include <QImage>
#include <QUrl>

#include <optional>

/// Reading an image file that the user opens in the editor.
namespace ImageFile {

/// A decoded image, turned upright, and the pixels per point its resolution says.
struct Contents {
    QImage image;
    double scale = 1;
};

/// Reads the file at `url` (PNG, JPEG or HEIC; the format is told from the bytes): decoded completely, turned
/// upright as its orientation says, and in the editor's pixel formats (`normalized`). Throws `CocoaError`
/// `fileReadCorruptFile` with the URL for a file that is missing, unreadable, no image, damaged, or larger than
/// `Bitmap::maximumPixels`; never a partial result. Blocks: the editor calls `read`.
Contents readNow(const QUrl& url);
/// `readNow` on a worker thread.
QCoro::Task<Contents> read(const QUrl& url);

/// Integer RGB with 8 or 16 bits per component comes back as it is; anything else (grey, indexed, packed or
/// floating-point pixels) is redrawn 1:1 in RGB, 8 bits for images of at most 8, else 16, with premultiplied alpha
/// when it has alpha. None when that bitmap cannot be made.
std::optional<QImage> normalized(const QImage& image);

/// Pixels per point for a horizontal resolution in dots per inch: the whole multiple of 72 it lies within 0.01
/// of, else 1 (also below 72 and for no number).
double scaleForResolution(double dotsPerInch);

} // namespace ImageFile
