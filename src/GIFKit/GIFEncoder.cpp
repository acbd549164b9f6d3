#include "GIFKit/GIFEncoder.h"

#include "GIFKit/GIFError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double tolerance = 2.0;
// A pixel whose own channels moved by more than this counts as changed whatever its neighbours do.
constexpr int pixelTolerance = 4;
// How much worse, in squared error per pixel summed over the channels, a frame may be shown through the file's
// shared colour table than through a table of its own.
constexpr std::uint64_t sharedTableSlack = 12;

int validFrameRate(int frameRate)
{
    if (frameRate < 1)
        throw GIFError::makeInvalidFrameRate(frameRate);
    return frameRate;
}

/// Checks the size first, so that no buffer is sized from a number the writer will refuse.
std::size_t pixelCount(int width, int height)
{
    GIFWriter::checkSize(width, height);
    return std::size_t(width) * std::size_t(height);
}

std::int64_t hundredths(std::int64_t instant, int frameRate)
{
    return std::llround(double(instant) * 100.0 / double(frameRate));
}

} // namespace

GIFEncoder::GIFEncoder(const QString& path, int width, int height, int frameRate)
    : m_frameRate(validFrameRate(frameRate))
    , m_width(width)
    , m_height(height)
    , m_reference(pixelCount(width, height) * 4, 0)
    , m_emitted(pixelCount(width, height), 1)
    , m_everything(pixelCount(width, height), 1)
    , m_writer(path, width, height)
{
}

std::vector<std::uint8_t> GIFEncoder::changeMask(std::span<const std::uint8_t> picture,
    std::span<const std::uint8_t> reference, int width, int height, double tolerance)
{
    const auto threshold = std::int32_t(std::floor(tolerance * 25));
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);
    std::vector<std::uint8_t> mask(w * h, 0);
    // All three channels at once, laid out as in the picture (the fourth byte is summed too and never read), with
    // plain loops over a row that the compiler turns into vector code. Sums over five columns are kept for the
    // last few rows only; a running window of five such rows per column gives the 5 × 5 sums.
    const std::size_t row = w * 4;
    constexpr std::size_t keptRows = 8;
    std::vector<std::int32_t> rowSums(keptRows * row);
    std::vector<std::int32_t> window(row, 0);
    std::vector<std::int32_t> difference(row);
    const auto sumRow = [&](std::size_t y) {
        const std::uint8_t* p = picture.data() + y * row;
        const std::uint8_t* r = reference.data() + y * row;
        std::int32_t* d = difference.data();
        for (std::size_t i = 0; i < row; ++i)
            d[i] = std::int32_t(p[i]) - std::int32_t(r[i]);
        std::int32_t* sums = rowSums.data() + (y % keptRows) * row;
        // Columns whose five neighbours all lie inside the picture, then the (at most four) others, cut at the edges.
        if (w >= 5) {
            for (std::size_t i = 8; i < row - 8; ++i)
                sums[i] = d[i - 8] + d[i - 4] + d[i] + d[i + 4] + d[i + 8];
        }
        for (std::size_t x = 0; x < w; ++x) {
            if (x == 2 && w >= 5)
                x = w - 2;
            for (std::size_t c = 0; c < 4; ++c) {
                std::int32_t sum = 0;
                for (std::size_t n = x < 2 ? 0 : x - 2; n <= std::min(x + 2, w - 1); ++n)
                    sum += d[n * 4 + c];
                sums[x * 4 + c] = sum;
            }
        }
        std::int32_t* total = window.data();
        for (std::size_t i = 0; i < row; ++i)
            total[i] += sums[i];
    };
    for (std::size_t y = 0; y < std::min<std::size_t>(2, h); ++y)
        sumRow(y);
    for (std::size_t y = 0; y < h; ++y) {
        if (y + 2 < h)
            sumRow(y + 2);
        if (y >= 3) {
            const std::int32_t* behind = rowSums.data() + ((y - 3) % keptRows) * row;
            std::int32_t* total = window.data();
            for (std::size_t i = 0; i < row; ++i)
                total[i] -= behind[i];
        }
        const std::int32_t* total = window.data();
        std::uint8_t* marks = mask.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            marks[x] = std::uint8_t(std::abs(total[x * 4]) > threshold)
                | std::uint8_t(std::abs(total[x * 4 + 1]) > threshold)
                | std::uint8_t(std::abs(total[x * 4 + 2]) > threshold);
        }
    }
    return mask;
}

void GIFEncoder::add(std::span<const std::uint8_t> picture)
{
    const std::size_t pixels = std::size_t(m_width) * std::size_t(m_height);
    if (picture.size() != pixels * 4)
        throw GIFError::makeWrongPictureSize(std::int64_t(pixels * 4), std::int64_t(picture.size()));

    const bool first = m_writer.frames() == 0 && !m_waiting;
    std::vector<std::uint8_t> drift;
    if (!first)
        drift = changeMask(picture, m_reference, m_width, m_height, tolerance);

    int left = m_width, top = m_height, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y) {
        const std::size_t rowStart = std::size_t(y) * std::size_t(m_width);
        int rowLeft = m_width, rowRight = -1;
        for (int x = 0; x < m_width; ++x) {
            const std::size_t at = rowStart + std::size_t(x);
            const std::uint8_t* p = &picture[at * 4];
            std::uint8_t* r = &m_reference[at * 4];
            const bool changed = first || drift[at] || std::abs(int(p[0]) - int(r[0])) > pixelTolerance
                || std::abs(int(p[1]) - int(r[1])) > pixelTolerance || std::abs(int(p[2]) - int(r[2])) > pixelTolerance;
            m_emitted[at] = changed;
            if (changed) {
                r[0] = p[0];
                r[1] = p[1];
                r[2] = p[2];
                rowLeft = std::min(rowLeft, x);
                rowRight = x;
            }
        }
        if (rowRight >= 0) {
            left = std::min(left, rowLeft);
            right = std::max(right, rowRight);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0) {
        ++m_instant;
        return;
    }

    const int width = right - left + 1;
    const int height = bottom - top + 1;
    GIFPalette::Mapped frame = GIFPalette::quantize(m_emitted, picture, m_width, left, top, width, height, m_nearest);
    std::optional<std::vector<std::uint8_t>> codes;
    if (frame.transparent) {
        GIFPalette::Mapped opaque
            = GIFPalette::quantize(m_everything, picture, m_width, left, top, width, height, m_nearest);
        // Measured as the code bytes plus the colours, leaving out the sub-block lengths and the table's padding.
        std::vector<std::uint8_t> transparentCodes = code(frame);
        std::vector<std::uint8_t> opaqueCodes = code(opaque);
        if (opaqueCodes.size() + 3 * opaque.palette.size() >= transparentCodes.size() + 3 * frame.palette.size()) {
            codes = std::move(transparentCodes);
        } else {
            frame = std::move(opaque);
            codes = std::move(opaqueCodes);
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    const std::size_t at = (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 4;
                    m_reference[at] = picture[at];
                    m_reference[at + 1] = picture[at + 1];
                    m_reference[at + 2] = picture[at + 2];
                }
            }
        }
    }

    if (first)
        m_writer.setGlobalTable(sharedTable(picture, frame.palette));
    else
        preferGlobalTable(picture, left, top, width, height, frame, codes);

    try {
        flush(m_instant);
    } catch (...) {
        ++m_instant;
        throw;
    }
    m_waiting = Waiting { std::move(frame), std::move(codes), left, top, width, height, m_instant };
    ++m_instant;
}

std::vector<GIFColor> GIFEncoder::sharedTable(std::span<const std::uint8_t> picture, const std::vector<GIFColor>& first)
{
    // Later frames are mostly rectangles with unchanged pixels left transparent, so the shared table keeps an
    // entry free for that: a first picture that needed all 256 colours gets a table of 255 of its own.
    constexpr int sharedColours = 255;
    if (first.size() <= std::size_t(sharedColours))
        return first;
    const std::vector<GIFPalette::Bin> bins
        = GIFPalette::histogram(m_everything, picture, m_width, 0, 0, m_width, m_height);
    return GIFPalette::refine(GIFPalette::medianCut(bins, sharedColours), bins, 2);
}

void GIFEncoder::preferGlobalTable(std::span<const std::uint8_t> picture, int left, int top, int width, int height,
    GIFPalette::Mapped& frame, std::optional<std::vector<std::uint8_t>>& codes)
{
    const std::vector<GIFColor>& global = m_writer.globalTable();
    // A transparent frame needs an entry of its own: the first of the table's padding, when it has any.
    const bool transparent = frame.transparent.has_value();
    if (transparent && global.size() >= (std::size_t(1) << GIFWriter::tableBits(global.size())))
        return;
    const std::vector<std::uint8_t>& mask = transparent ? m_emitted : m_everything;
    m_nearest.setPalette(global);
    GIFPalette::Mapped shared
        = GIFPalette::map(picture, m_width, mask, left, top, width, height, global, transparent, m_nearest);
    std::vector<std::uint8_t> sharedCodes = m_sizer.encode(shared.indices, GIFWriter::minimumCodeSize(global.size()));
    if (!codes)
        codes = code(frame);
    // The frame's own table costs its colours; the shared one is already in the file. It is taken when it codes
    // smaller and shows the frame about as faithfully: a table made for another picture must not cost the
    // frame its colours.
    if (sharedCodes.size() >= codes->size() + 3 * frame.palette.size())
        return;
    const auto error = [&](const GIFPalette::Mapped& mapped) {
        std::uint64_t sum = 0;
        std::uint64_t drawn = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const std::size_t at = std::size_t(top + row) * std::size_t(m_width) + std::size_t(left + column);
                if (!mask[at])
                    continue;
                const GIFColor& shown
                    = mapped.palette[mapped.indices[std::size_t(row) * std::size_t(width) + std::size_t(column)]];
                const std::uint8_t* source = &picture[at * 4];
                const int r = int(shown.r) - source[2], g = int(shown.g) - source[1], b = int(shown.b) - source[0];
                sum += std::uint64_t(r * r + g * g + b * b);
                ++drawn;
            }
        }
        return std::pair { sum, drawn };
    };
    const auto [ownError, drawn] = error(frame);
    const std::uint64_t sharedError = error(shared).first;
    if (sharedError > ownError + drawn * sharedTableSlack)
        return;
    shared.palette.clear();
    frame = std::move(shared);
    codes = std::move(sharedCodes);
}

std::vector<std::uint8_t> GIFEncoder::code(const GIFPalette::Mapped& candidate)
{
    return m_sizer.encode(candidate.indices, GIFWriter::minimumCodeSize(candidate.palette.size()));
}

void GIFEncoder::repeatFrame()
{
    ++m_instant;
}

void GIFEncoder::flush(std::int64_t now)
{
    if (!m_waiting)
        return;
    const Waiting frame = std::move(*m_waiting);
    m_waiting.reset();
    const std::int64_t delay = hundredths(now, m_frameRate) - hundredths(frame.instant, m_frameRate);
    m_writer.writeFrame(frame.mapped.indices, frame.x, frame.y, frame.width, frame.height, frame.mapped.palette,
        frame.mapped.transparent, delay, frame.codes ? &*frame.codes : nullptr);
}

int GIFEncoder::finish()
{
    flush(m_instant);
    m_writer.finish();
    return m_writer.frames();
}

void GIFEncoder::cancel()
{
    m_writer.cancel();
}
