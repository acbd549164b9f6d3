/*
 * Approximates a Gaussian blur in place by running up to three box blurs over the image. The radii
 * come from sigma, and the pixel format selects the component type and the number of interleaved
 * components. Each box runs along the rows into a scratch image and then down the columns back
 * into the original. Running sums make the cost per pixel independent of the radius, and pixels
 * beyond an edge count as copies of the edge pixel.
 */
#include "ZevizuZur/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace BoxBlur {

namespace {

/// Division by the window as a multiplication: the reciprocal in 32-bit fixed point.
struct Divider {
    // Adding half the window before the shift counters truncation: for window 5 and sum 14, (14 +
    // 2) / 5 = 3.2 gives 3, where 14 / 5 alone would give 2. The product is roughly the mean times
    // 2^32, so even 16-bit components fit in 64 bits.
    explicit Divider(int window)
        : reciprocal((uint64_t(1) << 32) / uint64_t(window))
        , half(uint64_t(window) / 2)
    {
    }
    uint64_t reciprocal;
    uint64_t half;
    uint64_t operator()(uint64_t sum) const { return ((sum + half) * reciprocal) >> 32; }
};

// Source and target must be different buffers, because a pixel is still read as the one to drop
// after its own position has been written.
template <typename T, int lanes>
void blurRows(const uchar* source, uchar* target, qsizetype stride, int width, int height, int radius)
{
    const Divider divide(2 * radius + 1);
    const int last = width - 1;
    for (int y = 0; y < height; ++y) {
        const T* in = reinterpret_cast<const T*>(source + y * stride);
        T* out = reinterpret_cast<T*>(target + y * stride);
        uint64_t sums[lanes];
        for (int l = 0; l < lanes; ++l) {
            // The window of the first pixel holds that pixel and radius copies of it to the left,
            // hence radius + 1. For the row 10, 20, 30 and radius 1 the sum is 2 × 10 + 20 = 40,
            // giving 13; sliding adds 30 and drops 10, giving 60 and so 20.
            uint64_t sum = uint64_t(radius + 1) * in[l];
            for (int k = 1; k <= radius; ++k)
                sum += in[std::min(k, last) * lanes + l];
            sums[l] = sum;
        }
        for (int x = 0; x < width; ++x) {
            const int add = std::min(x + radius + 1, last) * lanes;
            const int drop = std::max(x - radius, 0) * lanes;
            for (int l = 0; l < lanes; ++l) {
                out[x * lanes + l] = T(divide(sums[l]));
                sums[l] += in[add + l];
                sums[l] -= in[drop + l];
            }
        }
    }
}

// Works like blurRows but keeps one running sum for each component of a whole row, so memory is
// read row by row instead of jumping a stride for each pixel.
template <typename T, int lanes>
void blurColumns(const uchar* source, uchar* target, qsizetype stride, int width, int height, int radius)
{
    const Divider divide(2 * radius + 1);
    const int last = height - 1;
    const qsizetype count = qsizetype(width) * lanes;
    // Clamping the row number repeats the top and bottom rows beyond the image.
    const auto row = [&](int y) { return reinterpret_cast<const T*>(source + std::clamp(y, 0, last) * stride); };
    std::vector<uint64_t> sums(size_t(count), 0);
    for (qsizetype i = 0; i < count; ++i)
        sums[size_t(i)] = uint64_t(radius + 1) * row(0)[i];
    for (int k = 1; k <= radius; ++k) {
        const T* in = row(k);
        for (qsizetype i = 0; i < count; ++i)
            sums[size_t(i)] += in[i];
    }
    for (int y = 0; y < height; ++y) {
        T* out = reinterpret_cast<T*>(target + y * stride);
        const T* add = row(y + radius + 1);
        const T* drop = row(y - radius);
        for (qsizetype i = 0; i < count; ++i) {
            out[i] = T(divide(sums[size_t(i)]));
            sums[size_t(i)] += add[i];
            sums[size_t(i)] -= drop[i];
        }
    }
}

template <typename T, int lanes> void blurImage(QImage& image, const std::array<int, 3>& boxes)
{
    QImage scratch(image.size(), image.format());
    if (scratch.isNull())
        return;
    // The two images share one stride: same size and format.
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    const int height = image.height();
    // bits() detaches the image, so other QImages that shared its pixels keep them unblurred.
    uchar* a = image.bits();
    uchar* b = scratch.bits();
    // A box wider than the image only weighs its repeated edges more; the cap keeps each row's start bounded.
    const int widest = std::max(width, height);
    for (const int box : boxes) {
        const int radius = std::min(box, widest);
        if (radius <= 0)
            continue;
        blurRows<T, lanes>(a, b, stride, width, height, radius);
        blurColumns<T, lanes>(b, a, stride, width, height, radius);
    }
}

} // namespace

std::array<int, 3> radii(double sigma)
{
    // Written as a negation so that NaN is caught as well.
    if (!(sigma > 0) || !std::isfinite(sigma))
        return { 0, 0, 0 };
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    // The cap keeps the conversion to int in range for a huge sigma.
    int lower = int(std::floor(std::min(ideal, 1e6)));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - n * double(lower) * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(std::clamp(m, 0.0, double(n))));
    std::array<int, 3> result {};
    for (int i = 0; i < n; ++i)
        result[size_t(i)] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return result;
}

bool blur(QImage& image, double sigma)
{
    const std::array<int, 3> boxes = radii(sigma);
    // Channel order does not matter, since each component is blurred alike. An unlisted format
    // returns false with the image untouched.
    switch (image.format()) {
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
        blurImage<uint8_t, 1>(image, boxes);
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        blurImage<uint8_t, 4>(image, boxes);
        return true;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        blurImage<uint16_t, 4>(image, boxes);
        return true;
    default:
        return false;
    }
}

} // namespace BoxBlur
