#include "Platform/ImageIO/PngWriter.h"

#include <QColorSpace>

#include <png.h>

#include <cmath>
#include <csetjmp>

namespace ImageIO {

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flush(png_structp) { }

void quietWarning(png_structp, png_const_charp) { }

void raiseError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// A row where at least three pixels in four repeat their left neighbour is flat UI or text.
bool isMostlyRuns(const uchar* row, int width)
{
    const auto* pixels = reinterpret_cast<const quint32*>(row);
    int same = 0;
    for (int x = 1; x < width; ++x)
        same += pixels[x] == pixels[x - 1];
    return same * 4 >= width * 3;
}

// Everything libpng touches between setjmp and a possible longjmp is plain data prepared by the caller.
bool encode(const QImage& image, bool alpha, bool swapToRgb, const QByteArray& icc, bool srgb, png_uint_32 dotsPerMeter,
    QByteArray* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, raiseError, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToBuffer, flush);
    const int width = image.width();
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(image.height()), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, dotsPerMeter, dotsPerMeter, PNG_RESOLUTION_METER);
    if (srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (!icc.isEmpty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
            reinterpret_cast<png_const_bytep>(icc.constData()), png_uint_32(icc.size()));
    // Every filter is announced up front so that each row may pick its own.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    if (swapToRgb)
        png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    int currentFilters = PNG_ALL_FILTERS;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const int filters = isMostlyRuns(row, width) ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
        if (filters != currentFilters) {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
            currentFilters = filters;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> writePng(const QImage& source, const ImageProperties& properties)
{
    if (source.isNull())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    // Four bytes a pixel in both cases. On little-endian machines Qt's 32-bit formats are B, G, R, A/X in memory:
    // libpng swaps them itself, which saves a pass over the pixels for the usual screen capture.
    QImage image;
    bool swapToRgb = false;
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && source.format() == (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)) {
        image = source;
        swapToRgb = true;
    } else if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && !alpha) {
        image = source.convertToFormat(QImage::Format_RGB32);
        swapToRgb = true;
    } else {
        image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    }
    if (image.isNull())
        return std::nullopt;

    const QColorSpace space = source.colorSpace();
    const bool srgb = space.isValid() && space == QColorSpace(QColorSpace::SRgb);
    const QByteArray icc = space.isValid() && !srgb ? space.iccProfile() : QByteArray();
    const auto dotsPerMeter = png_uint_32(std::lround(properties.dotsPerInch / 0.0254));

    QByteArray bytes;
    if (!encode(image, alpha, swapToRgb, icc, srgb, dotsPerMeter, &bytes))
        return std::nullopt;
    return bytes;
}

} // namespace ImageIO
