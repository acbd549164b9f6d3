#include "CoreKit/BoxBlur.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <type_traits>

namespace BoxBlur {

namespace {

/// One vertical box pass, `source` to `target` (each row `length` components, rows `stride` components apart),
/// with the top and bottom rows repeated outwards. A running sum per component: the cost does not grow with the
/// radius, and the inner loops run along a row, which the compiler vectorises.
template <typename T, typename Real>
void boxColumns(const T* source, T* target, qsizetype stride, qsizetype length, int rows, int radius)
{
    const int last = rows - 1;
    const Real scale = Real(1) / Real(2 * radius + 1);
    const auto row = [&](int y) { return source + qsizetype(std::clamp(y, 0, last)) * stride; };
    // Sums stay below 2^31: at most 65535 × (2 × radius + 1) with the radius capped by the image's size.
    std::unique_ptr<int32_t[]> sums(new int32_t[size_t(length)]);
    int32_t* __restrict sum = sums.get();
    const T* __restrict first = row(0);
    for (qsizetype i = 0; i < length; ++i)
        sum[i] = int32_t(radius + 1) * first[i];
    for (int k = 1; k <= radius; ++k) {
        const T* __restrict in = row(k);
        for (qsizetype i = 0; i < length; ++i)
            sum[i] += in[i];
    }
    for (int y = 0; y < rows; ++y) {
        T* __restrict out = target + qsizetype(y) * stride;
        const T* __restrict add = row(y + radius + 1);
        const T* __restrict drop = row(y - radius);
        for (qsizetype i = 0; i < length; ++i)
            out[i] = T(Real(sum[i]) * scale + Real(0.5));
        for (qsizetype i = 0; i < length; ++i)
            sum[i] += int32_t(add[i]) - int32_t(drop[i]);
    }
}

/// The same for 8-bit components and windows of at most 255: the sums fit 16 bits, and the division becomes the
/// high half of a 16-bit product, eight or sixteen components to a vector instruction.
void boxColumnsNarrow(const uint8_t* source, uint8_t* target, qsizetype stride, qsizetype length, int rows, int radius)
{
    const int last = rows - 1;
    const int window = 2 * radius + 1;
    const auto multiplier = uint16_t((65536 + window / 2) / window);
    const auto half = uint16_t(window / 2);
    const auto row = [&](int y) { return source + qsizetype(std::clamp(y, 0, last)) * stride; };
    std::unique_ptr<uint16_t[]> sums(new uint16_t[size_t(length)]);
    uint16_t* __restrict sum = sums.get();
    const uint8_t* __restrict first = row(0);
    for (qsizetype i = 0; i < length; ++i)
        sum[i] = uint16_t((radius + 1) * first[i]);
    for (int k = 1; k <= radius; ++k) {
        const uint8_t* __restrict in = row(k);
        for (qsizetype i = 0; i < length; ++i)
            sum[i] = uint16_t(sum[i] + in[i]);
    }
    for (int y = 0; y < rows; ++y) {
        uint8_t* __restrict out = target + qsizetype(y) * stride;
        const uint8_t* __restrict add = row(y + radius + 1);
        const uint8_t* __restrict drop = row(y - radius);
        qsizetype i = 0;
#if defined(__SSE2__)
        const __m128i scale = _mm_set1_epi16(short(multiplier));
        const __m128i rounding = _mm_set1_epi16(short(half));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= length; i += 16) {
            auto* at = reinterpret_cast<__m128i*>(sum + i);
            __m128i low = _mm_loadu_si128(at);
            __m128i high = _mm_loadu_si128(at + 1);
            const __m128i quotients = _mm_packus_epi16(_mm_mulhi_epu16(_mm_add_epi16(low, rounding), scale),
                _mm_mulhi_epu16(_mm_add_epi16(high, rounding), scale));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), quotients);
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
            const __m128i gone = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop + i));
            low = _mm_sub_epi16(_mm_add_epi16(low, _mm_unpacklo_epi8(in, zero)), _mm_unpacklo_epi8(gone, zero));
            high = _mm_sub_epi16(_mm_add_epi16(high, _mm_unpackhi_epi8(in, zero)), _mm_unpackhi_epi8(gone, zero));
            _mm_storeu_si128(at, low);
            _mm_storeu_si128(at + 1, high);
        }
#endif
        for (; i < length; ++i) {
            out[i] = uint8_t((uint32_t(uint16_t(sum[i] + half)) * multiplier) >> 16);
            sum[i] = uint16_t(sum[i] + add[i] - drop[i]);
        }
    }
}

/// `source` (width × height pixels of `pixelSize` bytes, rows `sourceStride` bytes apart) turned on its diagonal
/// into `target` (height × width, rows `targetStride` bytes apart), in tiles that stay in the cache.
template <size_t pixelSize>
void transpose(const uchar* source, qsizetype sourceStride, uchar* target, qsizetype targetStride, int width, int height)
{
    constexpr int tile = 32;
    for (int y0 = 0; y0 < height; y0 += tile) {
        for (int x0 = 0; x0 < width; x0 += tile) {
            const int y1 = std::min(y0 + tile, height);
            const int x1 = std::min(x0 + tile, width);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    std::memcpy(target + qsizetype(x) * targetStride + qsizetype(y) * qsizetype(pixelSize),
                        source + qsizetype(y) * sourceStride + qsizetype(x) * qsizetype(pixelSize), pixelSize);
        }
    }
}

/// Three vertical passes over `plane`, using `scratch` (as large) in between; the result ends in `plane`.
template <typename T, typename Real>
void boxPasses(T* plane, T* scratch, qsizetype stride, qsizetype length, int rows, const std::array<int, 3>& radii)
{
    bool inScratch = false;
    for (const int radius : radii) {
        if (radius <= 0)
            continue;
        T* from = inScratch ? scratch : plane;
        T* to = inScratch ? plane : scratch;
        if constexpr (std::is_same_v<T, uint8_t>) {
            if (2 * radius + 1 <= 255) {
                boxColumnsNarrow(from, to, stride, length, rows, radius);
                inScratch = !inScratch;
                continue;
            }
        }
        boxColumns<T, Real>(from, to, stride, length, rows, radius);
        inScratch = !inScratch;
    }
    if (inScratch) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(plane + qsizetype(y) * stride, scratch + qsizetype(y) * stride, size_t(length) * sizeof(T));
    }
}

/// Working memory that each thread keeps between blurs: fresh pages cost a page fault each, which makes a blur of a
/// few megabytes several times slower on some machines. Buffers past `kept` bytes are given back after use.
template <typename T> class Workspace {
public:
    static constexpr size_t kept = size_t(16) << 20;

    explicit Workspace(int slot)
        : m_buffer(buffers()[slot])
    {
    }
    ~Workspace()
    {
        if (m_buffer.capacity() * sizeof(T) > kept) {
            m_buffer.clear();
            m_buffer.shrink_to_fit();
        }
    }
    T* get(size_t count)
    {
        if (m_buffer.size() < count)
            m_buffer.resize(count);
        return m_buffer.data();
    }

private:
    static std::vector<T>* buffers()
    {
        thread_local std::vector<T> perThread[2];
        return perThread;
    }
    std::vector<T>& m_buffer;
};

/// T: the type of one component, `lanes` of them to a pixel; Real: the type the division by the box runs in.
template <typename T, int lanes, typename Real> void blurImage(QImage& image, std::array<int, 3> radii)
{
    const int width = image.width();
    const int height = image.height();
    // A box wider than the image only weighs its repeated edges more; the cap keeps each pass's start bounded.
    for (int& radius : radii)
        radius = std::min(radius, std::max(width, height));
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(T));
    T* pixels = reinterpret_cast<T*>(image.bits());
    Workspace<T> scratchSpace(0);
    T* scratch = scratchSpace.get(size_t(std::max(stride * height, qsizetype(width) * height * lanes)));
    boxPasses<T, Real>(pixels, scratch, stride, qsizetype(width) * lanes, height, radii);

    // The horizontal passes run as vertical ones over the image turned on its diagonal.
    constexpr size_t pixelSize = sizeof(T) * lanes;
    const qsizetype turnedStride = qsizetype(height) * lanes;
    Workspace<T> turnedSpace(1);
    T* turned = turnedSpace.get(size_t(width) * size_t(turnedStride));
    auto* bytes = reinterpret_cast<uchar*>(turned);
    transpose<pixelSize>(image.constBits(), image.bytesPerLine(), bytes, turnedStride * qsizetype(sizeof(T)), width, height);
    boxPasses<T, Real>(turned, scratch, turnedStride, turnedStride, width, radii);
    transpose<pixelSize>(bytes, turnedStride * qsizetype(sizeof(T)), image.bits(), image.bytesPerLine(), height, width);
}

} // namespace

std::array<int, 3> radii(double sigma)
{
    if (!(sigma > 0) || !std::isfinite(sigma))
        return { 0, 0, 0 };
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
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
    switch (image.format()) {
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
        blurImage<uint8_t, 1, float>(image, boxes);
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        blurImage<uint8_t, 4, float>(image, boxes);
        return true;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        blurImage<uint16_t, 4, double>(image, boxes);
        return true;
    default:
        return false;
    }
}

} // namespace BoxBlur
