#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>

#include <optional>

/// The rules every bitmap of the editor's document core follows: which pixel format and colour space a bitmap made
/// from an image gets, and how large any of them may be.
namespace Bitmap {

/// 2^28 pixels (16384 × 16384): the most an image read from outside or a bitmap made here may hold. A file that
/// declares more, or a background canvas that would grow past it, is refused rather than allowed to take the
/// machine's memory.
inline constexpr qint64 maximumPixels = qint64(1) << 28;

/// Whether `image` has an alpha channel. Formats without one, and those whose fourth byte is only padding, have
/// none.
bool hasAlpha(const QImage& image);
/// Whether its components are stored with more than 8 bits.
bool isDeep(const QImage& image);
/// Integer RGB with 8 or 16 bits per component: the pixels the editor works on, taken as they are.
bool isPlainRGB(const QImage& image);

/// The colour space of bitmaps made from `image`: its own when it has one (Qt's are RGB), else sRGB.
QColorSpace colorSpaceOf(const QImage& image);
/// 8 bits per component for images of at most 8, else 16; premultiplied alpha with `alpha`, else none (the fourth
/// component skipped).
QImage::Format formatFor(const QImage& model, bool alpha);

/// A new bitmap of `size` in the format and colour space taken from `model`, cleared (transparent, or black
/// without alpha). None when it is empty, larger than `maximumPixels`, or cannot be allocated.
std::optional<QImage> make(const QSize& size, const QImage& model, bool alpha);

/// `image` in the format and colour space of a bitmap made from itself with `alpha`: a copy that shares the pixels
/// when nothing needs converting. None when the conversion cannot be allocated.
std::optional<QImage> converted(const QImage& image, bool alpha);

} // namespace Bitmap
