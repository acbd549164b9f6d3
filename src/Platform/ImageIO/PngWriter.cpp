#include "Platform/ImageIO/PngWriter.h"

#include <QColorSpace>

#include <png.h>
#include <zlib.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ImageIO {

namespace {

// Drawn rows repeat strokes and glyphs whose earlier copies lie far down deflate's hash chains, behind the many places
// of the same background. Deflate's greedy parser (the one of its fast levels) takes them better than its lazy one:
// the lazy parser throws away three-byte matches more than 4 KiB back, and a pixel's copy in the row above lies that
// far in any RGB row wider than 1365 pixels, so each of those pixels of a glyph's edge costs three literals. Tuned to
// insert every position and search twice the default level's chain, it makes a text page some 7 % smaller than the
// lazy parser at level 9, in a quarter of its time.
constexpr int drawnLevel = 3;
constexpr int drawnChain = 256;
constexpr int longestMatch = 258;
// Filtered bytes of a photograph are noise around zero: their short matches are as good near as far, and a long
// search only finds farther copies whose distances cost more bits than they save. Four candidates a position give the
// smaller stream and take a fraction of the default level's time.
constexpr int filteredLevel = 6;
constexpr int filteredChain = 4;
// Deflate looks back at most this far: a stripe primed with this much of what precedes it compresses as if the
// stream had never been cut.
constexpr int windowSize = 32768;
// Smaller stripes are not worth a thread of their own, and each cut costs a few bytes.
constexpr int minimumStripeRows = 64;
constexpr qsizetype minimumStripeBytes = 256 * 1024;
// IDAT chunks this large keep the chunk overhead negligible and stay far below the format's 2 GiB limit.
constexpr qsizetype maximumChunkBytes = qsizetype(1) << 30;

// The filter type bytes that begin each filtered row.
enum FilterType : int {
    filterTypeNone = PNG_FILTER_VALUE_NONE,
    filterTypeSub = PNG_FILTER_VALUE_SUB,
    filterTypeUp = PNG_FILTER_VALUE_UP,
    filterTypeAverage = PNG_FILTER_VALUE_AVG,
    filterTypePaeth = PNG_FILTER_VALUE_PAETH,
};

/// The bit of a set of allowed filters (as libpng counts them) that allows `type`.
constexpr int allowing(int type)
{
    return PNG_FILTER_NONE << type;
}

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

// Photographs, gradients and noise change at almost every pixel; drawn UI and text change in short bursts at strokes
// and edges between runs of one colour. A row with at least a fifth of its pixels in changing stretches this long
// is photographic and gets filtered; the others deflate better unfiltered, since their glyphs and shapes repeat
// byte for byte along the row and from row to row, which filtering would hide.
constexpr int photographicStretch = 16;
// Runs of one colour this long are the background between strokes.
constexpr int backgroundRun = 16;

struct RowTraits {
    bool photographic = false;
    int backgroundPixels = 0; // pixels in runs of one colour at least backgroundRun long
};

RowTraits rowTraits(const uchar* row, int width)
{
    const auto* pixels = reinterpret_cast<const quint32*>(row);
    RowTraits traits;
    int changing = 0;
    int stretch = 0;
    int run = 1;
    for (int x = 1; x < width; ++x) {
        if (pixels[x] != pixels[x - 1]) {
            ++stretch;
            if (run >= backgroundRun)
                traits.backgroundPixels += run;
            run = 1;
            continue;
        }
        ++run;
        if (stretch >= photographicStretch)
            changing += stretch;
        stretch = 0;
    }
    if (stretch >= photographicStretch)
        changing += stretch;
    if (run >= backgroundRun)
        traits.backgroundPixels += run;
    traits.photographic = changing * 5 >= width;
    return traits;
}

struct Layout {
    int width = 0;
    int height = 0;
    int channels = 3; // 3 = RGB, 4 = RGBA
    bool swapToRgb = false; // the source is B, G, R, A/X in memory
    qsizetype rowBytes() const { return qsizetype(width) * channels; }
    qsizetype filteredRowBytes() const { return rowBytes() + 1; }
};

void packRow(const uchar* source, uchar* target, const Layout& layout)
{
    const int r = layout.swapToRgb ? 2 : 0;
    const int b = layout.swapToRgb ? 0 : 2;
    if (layout.channels == 4) {
        for (int x = 0; x < layout.width; ++x, source += 4, target += 4) {
            target[0] = source[r];
            target[1] = source[1];
            target[2] = source[b];
            target[3] = source[3];
        }
    } else {
        for (int x = 0; x < layout.width; ++x, source += 4, target += 3) {
            target[0] = source[r];
            target[1] = source[1];
            target[2] = source[b];
        }
    }
}

inline uchar paethPredictor(int a, int b, int c)
{
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return pb <= pc ? uchar(b) : uchar(c);
}

/// Bytes begin ..< end of `row` filtered with PNG filter `type` (0 None to 4 Paeth) into the same places of `out`.
void filterSpan(int type, const uchar* row, const uchar* previous, qsizetype begin, qsizetype end, int bpp, uchar* out)
{
    // The first pixel has nothing to its left: its bytes predict from zero there.
    const qsizetype edge = std::clamp<qsizetype>(bpp, begin, end);
    switch (type) {
    case filterTypeSub:
        for (qsizetype i = begin; i < edge; ++i)
            out[i] = row[i];
        for (qsizetype i = edge; i < end; ++i)
            out[i] = uchar(row[i] - row[i - bpp]);
        return;
    case filterTypeUp:
        for (qsizetype i = begin; i < end; ++i)
            out[i] = uchar(row[i] - previous[i]);
        return;
    case filterTypeAverage:
        for (qsizetype i = begin; i < edge; ++i)
            out[i] = uchar(row[i] - previous[i] / 2);
        for (qsizetype i = edge; i < end; ++i)
            out[i] = uchar(row[i] - (row[i - bpp] + previous[i]) / 2);
        return;
    case filterTypePaeth:
        for (qsizetype i = begin; i < edge; ++i)
            out[i] = uchar(row[i] - previous[i]);
        for (qsizetype i = edge; i < end; ++i)
            out[i] = uchar(row[i] - paethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
        return;
    default:
        std::memcpy(out + begin, row + begin, size_t(end - begin));
    }
}

/// Filters rows, choosing for each the allowed filter whose bytes look the most compressible: the fewest bits by their
/// own byte frequencies (a closer guess at deflate's Huffman stage than the sum of the bytes' distances from zero).
/// The choice is made on a sample of every row, a quarter of its bytes spread along it, and only the chosen filter
/// runs over the whole row.
class RowFilter {
public:
    explicit RowFilter(qsizetype rowBytes)
        : m_rowBytes(rowBytes)
        , m_trial(size_t(rowBytes))
        , m_countBits(size_t(rowBytes) + 1)
    {
        for (size_t count = 1; count < m_countBits.size(); ++count)
            m_countBits[count] = float(double(count) * std::log2(double(count)));
        const qsizetype period = samplePeriod();
        for (qsizetype begin = 0; begin < m_rowBytes; begin += period)
            m_sample.push_back({ begin, std::min(m_rowBytes, begin + sampleSpan) });
    }

    void filter(const uchar* row, const uchar* previous, int bpp, int filters, uchar* out)
    {
        int chosen = filterTypeNone;
        if (filters != allowing(filterTypeNone)) {
            double best = -1;
            for (int type = filterTypeNone; type <= filterTypePaeth; ++type) {
                if (!(filters & allowing(type)))
                    continue;
                const double score = sampleScore(type, row, previous, bpp);
                if (score > best) {
                    best = score;
                    chosen = type;
                }
            }
        }
        out[0] = uchar(chosen);
        filterSpan(chosen, row, previous, 0, m_rowBytes, bpp, out + 1);
    }

private:
    // 96 bytes are 32 RGB or 24 RGBA pixels: every span starts on a pixel.
    static constexpr qsizetype sampleSpan = 96;

    qsizetype samplePeriod() const { return m_rowBytes >= 8 * sampleSpan ? 4 * sampleSpan : sampleSpan; }

    /// The sum of count × log2(count) over the byte values of the filtered sample: the larger, the fewer bits.
    double sampleScore(int type, const uchar* row, const uchar* previous, int bpp)
    {
        std::array<int, 256> counts {};
        for (const auto& [begin, end] : m_sample) {
            filterSpan(type, row, previous, begin, end, bpp, m_trial.data());
            for (qsizetype i = begin; i < end; ++i)
                ++counts[m_trial[size_t(i)]];
        }
        double score = 0;
        for (const int count : counts)
            score += m_countBits[size_t(count)];
        return score;
    }

    qsizetype m_rowBytes;
    std::vector<uchar> m_trial;
    std::vector<float> m_countBits;
    std::vector<std::pair<qsizetype, qsizetype>> m_sample;
};

/// Which filters each row may use: drawn rows go unfiltered, photographic ones may use every filter that the image's
/// size allows (a single row has nothing above it, a single column nothing to its left).
struct FilterPlan {
    int allowed = PNG_ALL_FILTERS;

    explicit FilterPlan(const Layout& layout)
    {
        if (layout.height == 1)
            allowed &= ~(allowing(filterTypeUp) | allowing(filterTypeAverage) | allowing(filterTypePaeth));
        if (layout.width == 1)
            allowed &= ~(allowing(filterTypeSub) | allowing(filterTypeAverage) | allowing(filterTypePaeth));
    }
    int filtersFor(bool photographic) const { return photographic ? allowed : allowing(filterTypeNone); }
};

/// Filters rows firstRow ..< endRow into their places in `filtered`, and adds their background pixels to `background`.
void filterRows(const QImage& image, const Layout& layout, const FilterPlan& plan, int firstRow, int endRow,
    uchar* filtered, qint64& background)
{
    const qsizetype rowBytes = layout.rowBytes();
    std::vector<uchar> previous(size_t(rowBytes), 0);
    std::vector<uchar> current(static_cast<size_t>(rowBytes));
    if (firstRow > 0)
        packRow(image.constScanLine(firstRow - 1), previous.data(), layout);
    RowFilter filter(rowBytes);
    for (int y = firstRow; y < endRow; ++y) {
        const uchar* source = image.constScanLine(y);
        packRow(source, current.data(), layout);
        const RowTraits traits = rowTraits(source, layout.width);
        background += traits.backgroundPixels;
        filter.filter(current.data(), previous.data(), layout.channels, plan.filtersFor(traits.photographic),
            filtered + qsizetype(y) * layout.filteredRowBytes());
        std::swap(previous, current);
    }
}

struct Stripe {
    qsizetype begin = 0;
    qsizetype end = 0;
    qint64 pixels = 0;
    qint64 backgroundPixels = 0;
    QByteArray deflated;
    uLong adler = 1;
    bool ok = false;
};

/// Deflates one stripe of the filtered rows as a piece of a single raw deflate stream: primed with the window that
/// precedes it, ended on a byte boundary (a sync flush) unless it is the last, which closes the stream.
void deflateStripe(const uchar* filtered, qsizetype filteredRowBytes, Stripe& stripe, bool last)
{
    // Filtered bytes are small numbers scattered around zero: deflate's strategy for them favours Huffman codes over
    // short matches. It pays where most rows are filtered; drawn rows keep the default strategy, whose short matches
    // are the repeated strokes of text.
    qsizetype rows = 0;
    qsizetype filteredRows = 0;
    for (qsizetype at = stripe.begin; at < stripe.end; at += filteredRowBytes) {
        ++rows;
        filteredRows += filtered[at] != filterTypeNone;
    }
    const bool mostlyFiltered = 2 * filteredRows > rows;
    // Without long runs of background (a dithered gradient, a decoded JPEG) the deep search of drawn rows finds little
    // and walks its whole chain of short matches at every byte, several times the default level's time.
    const bool deepSearch = 3 * stripe.backgroundPixels >= stripe.pixels;
    const int level = mostlyFiltered ? filteredLevel : deepSearch ? drawnLevel : Z_DEFAULT_COMPRESSION;
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, mostlyFiltered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // Filtered: the default level's lazy matching and match lengths, with the short search. Drawn: no search is ever
    // shortened, every match's positions enter the hash chains (the fast levels leave out those of long matches, which
    // are where the background's copies start), and only a match of the longest length ends a search early.
    const int tuned = mostlyFiltered ? deflateTune(&stream, 8, 16, 128, filteredChain)
        : deepSearch                 ? deflateTune(&stream, longestMatch, longestMatch, longestMatch, drawnChain)
                                     : Z_OK;
    if (tuned != Z_OK) {
        deflateEnd(&stream);
        return;
    }
    const qsizetype dictionaryBegin = std::max<qsizetype>(0, stripe.begin - windowSize);
    if (stripe.begin > dictionaryBegin
        && deflateSetDictionary(&stream, filtered + dictionaryBegin, uInt(stripe.begin - dictionaryBegin)) != Z_OK) {
        deflateEnd(&stream);
        return;
    }
    const qsizetype length = stripe.end - stripe.begin;
    if (length > qsizetype(UINT_MAX / 2)) {
        deflateEnd(&stream);
        return;
    }
    // Room for the worst case in one call: deflateBound() plus the few bytes a sync flush adds.
    stripe.deflated.resize(qsizetype(deflateBound(&stream, uLong(length))) + 64);
    stream.next_in = const_cast<Bytef*>(filtered + stripe.begin);
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(stripe.deflated.data());
    stream.avail_out = uInt(stripe.deflated.size());
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool finished
        = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
    stripe.deflated.resize(qsizetype(stream.next_out - reinterpret_cast<Bytef*>(stripe.deflated.data())));
    deflateEnd(&stream);
    if (!finished)
        return;
    stripe.adler = adler32_z(1, filtered + stripe.begin, size_t(length));
    stripe.ok = true;
}

/// Runs work(i) for every i in [0, count) on up to `threads` threads, the calling one included.
template <typename Work> void runParallel(int count, int threads, Work&& work)
{
    std::atomic<int> next { 0 };
    const auto worker = [&] {
        for (int i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(count, threads); ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the rest
        }
    }
    worker();
    for (std::thread& helper : helpers)
        helper.join();
}

constexpr int maximumThreads = 8;
// Twice the threads at most: a stripe that deflates slowly (a photograph among drawn rows) leaves the others to the
// threads that are done. The count does not depend on the machine, so neither does the file.
constexpr int maximumStripes = 2 * maximumThreads;

/// The cores this process may run on: hardware_concurrency() counts the machine's, which oversubscribes a process
/// confined to a few of them, and the threads then take turns on the same cores.
int encoderThreads()
{
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = unsigned(CPU_COUNT(&allowed));
    return int(std::clamp(cores, 1u, unsigned(maximumThreads)));
}

/// The filtered rows of the whole image deflated into one zlib stream, stripes in parallel.
std::optional<QByteArray> compressImage(const QImage& image, const Layout& layout)
{
    const FilterPlan plan(layout);
    const qsizetype filteredRowBytes = layout.filteredRowBytes();
    std::vector<uchar> filtered(size_t(filteredRowBytes * layout.height));
    const int threads = encoderThreads();
    const qsizetype totalBytes = filteredRowBytes * layout.height;
    const int stripeCount = int(std::clamp<qsizetype>(
        std::min<qsizetype>(layout.height / minimumStripeRows, totalBytes / minimumStripeBytes), 1, maximumStripes));
    const auto stripeRow = [&](int stripe) { return int(qint64(layout.height) * stripe / stripeCount); };

    std::vector<Stripe> stripes(static_cast<size_t>(stripeCount));
    for (int i = 0; i < stripeCount; ++i) {
        Stripe& stripe = stripes[size_t(i)];
        stripe.begin = stripeRow(i) * filteredRowBytes;
        stripe.end = stripeRow(i + 1) * filteredRowBytes;
        stripe.pixels = qint64(stripeRow(i + 1) - stripeRow(i)) * layout.width;
    }
    runParallel(stripeCount, threads, [&](int i) {
        filterRows(
            image, layout, plan, stripeRow(i), stripeRow(i + 1), filtered.data(), stripes[size_t(i)].backgroundPixels);
    });

    runParallel(stripeCount, threads,
        [&](int i) { deflateStripe(filtered.data(), filteredRowBytes, stripes[size_t(i)], i == stripeCount - 1); });

    // The zlib header for a 32 KiB window (its level field only informs, and the pieces were made at several: it says
    // the default), then the pieces, then the Adler-32 of it all.
    QByteArray stream("\x78\x9c", 2);
    uLong adler = 1;
    qsizetype total = 2 + 4;
    for (const Stripe& stripe : stripes) {
        if (!stripe.ok)
            return std::nullopt;
        total += stripe.deflated.size();
    }
    stream.reserve(total);
    for (const Stripe& stripe : stripes) {
        stream.append(stripe.deflated);
        adler = adler32_combine(adler, stripe.adler, z_off_t(stripe.end - stripe.begin));
    }
    const char trailer[4] = { char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler) };
    stream.append(trailer, 4);
    return stream;
}

// Everything libpng touches between setjmp and a possible longjmp is plain data prepared by the caller.
bool writeFile(const Layout& layout, const QByteArray& idat, const QByteArray& icc, bool srgb, png_uint_32 dotsPerMeter,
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
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), 8,
        layout.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, dotsPerMeter, dotsPerMeter, PNG_RESOLUTION_METER);
    if (srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (!icc.isEmpty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
            reinterpret_cast<png_const_bytep>(icc.constData()), png_uint_32(icc.size()));
    png_write_info(png, info);
    // The image data is compressed already: libpng only frames it in chunks with their checksums.
    static constexpr png_byte idatName[5] = "IDAT";
    static constexpr png_byte iendName[5] = "IEND";
    for (qsizetype offset = 0; offset < idat.size(); offset += maximumChunkBytes) {
        const qsizetype length = std::min(maximumChunkBytes, idat.size() - offset);
        png_write_chunk(png, idatName, reinterpret_cast<png_const_bytep>(idat.constData() + offset), size_t(length));
    }
    png_write_chunk(png, iendName, nullptr, 0);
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
    // the rows are reordered while they are packed, which saves a conversion of the usual screen capture.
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

    const Layout layout { image.width(), image.height(), alpha ? 4 : 3, swapToRgb };
    std::optional<QByteArray> idat;
    try {
        idat = compressImage(image, layout);
    } catch (const std::bad_alloc&) {
        return std::nullopt; // an image too large for the memory at hand fails like any other unwritable one
    }
    if (!idat)
        return std::nullopt;
    QByteArray bytes;
    if (!writeFile(layout, *idat, icc, srgb, dotsPerMeter, &bytes))
        return std::nullopt;
    return bytes;
}

} // namespace ImageIO
