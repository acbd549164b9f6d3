#pragma once

// Plain libpng, the floor the PNG benchmarks measure our encoder against.

#include <QByteArray>
#include <QImage>

#include <png.h>

#include <csetjmp>

namespace LibpngFloor {

inline void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

constexpr int defaultSetting = -1;

/// libpng writing the 8-bit RGB pixels of a Format_RGB32 image at a compression level and filter choice, or with
/// libpng's own defaults where they are `defaultSetting`; nothing else tuned. Empty when libpng fails.
inline QByteArray write(const QImage& rgb32, int level = defaultSetting, int filters = defaultSetting)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendToBuffer, nullptr);
    if (level != defaultSetting)
        png_set_compression_level(png, level);
    if (filters != defaultSetting)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, png_uint_32(rgb32.width()), png_uint_32(rgb32.height()), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Format_RGB32 rows are B, G, R, padding in memory: let libpng drop the padding and swap to RGB.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < rgb32.height(); ++y)
        png_write_row(png, rgb32.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace LibpngFloor
