#include "ZevizuZur/MultiplyBlend.h"

#include <algorithm>
#include <cstdint>

namespace MultiplyBlend {

namespace {

/// (a × b + 127) / 255 for a, b ≤ 255 in 16-bit steps and without a division, so that the loop below becomes vector
/// code: ab / 255 rounded to the nearest (never a tie, 255 being odd), which is the same number.
inline uint16_t mul(uint16_t a, uint16_t b)
{
    const uint16_t t = uint16_t(a * b + 128);
    return uint16_t((t + (t >> 8)) >> 8);
}

/// One row, branch-free so that the compiler works on several pixels at a time. A pixel of coverage 0 comes out
/// unchanged from the arithmetic itself: its source terms are 0 and Dca × 255 / 255 rounds back to Dca.
template <bool opaque>
void row(uint32_t* pixels, const uchar* coverage, int width, uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue)
{
    for (int x = 0; x < width; ++x) {
        const uint16_t c = coverage[x];
        const uint32_t d = pixels[x];
        const uint16_t sa = mul(alpha, c);
        const uint16_t da = opaque ? 255 : uint16_t(d >> 24);
        const uint16_t keep = uint16_t(255 - sa);
        const uint16_t lacking = uint16_t(255 - da);
        const auto channel = [&](uint16_t source, uint16_t dc) {
            const uint16_t sc = mul(source, c);
            return std::min<uint16_t>(255, uint16_t(mul(sc, dc) + (opaque ? 0 : mul(sc, lacking)) + mul(dc, keep)));
        };
        const uint32_t r = channel(red, uint16_t((d >> 16) & 0xff));
        const uint32_t g = channel(green, uint16_t((d >> 8) & 0xff));
        const uint32_t b = channel(blue, uint16_t(d & 0xff));
        const uint32_t a = opaque ? 255 : std::min<uint16_t>(255, uint16_t(sa + da - mul(sa, da)));
        pixels[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

} // namespace

void intoImage(QImage& image, const QRect& area, const QImage& mask, QRgb premultiplied)
{
    const bool opaque = image.format() == QImage::Format_RGB32;
    const auto alpha = uint16_t(qAlpha(premultiplied));
    const auto red = uint16_t(qRed(premultiplied));
    const auto green = uint16_t(qGreen(premultiplied));
    const auto blue = uint16_t(qBlue(premultiplied));
    for (int y = 0; y < area.height(); ++y) {
        const uchar* coverage = mask.constScanLine(y);
        auto* pixels = reinterpret_cast<uint32_t*>(image.scanLine(area.y() + y)) + area.x();
        if (opaque)
            row<true>(pixels, coverage, area.width(), alpha, red, green, blue);
        else
            row<false>(pixels, coverage, area.width(), alpha, red, green, blue);
    }
}

} // namespace MultiplyBlend
