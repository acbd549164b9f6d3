#include "GIFKit/GIFEncoder.h"

#include "GIFKit/GIFError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double tolerance = 2.0;
// A pixel whose own channels moved by more than this counts as changed whatever its neighbours do.
constexpr int pixelTolerance = 4;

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
    // Row sums of the differences over five columns, then a running window of five such rows per column.
    std::vector<std::int32_t> rows(w * h);
    std::vector<std::int32_t> window(w);
    std::vector<std::int32_t> difference(w);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* p = picture.data() + y * w * 4 + channel;
            const std::uint8_t* r = reference.data() + y * w * 4 + channel;
            for (std::size_t x = 0; x < w; ++x)
                difference[x] = std::int32_t(p[x * 4]) - std::int32_t(r[x * 4]);
            std::int32_t* sums = rows.data() + y * w;
            std::int32_t running = 0;
            for (std::size_t x = 0; x < std::min<std::size_t>(2, w); ++x)
                running += difference[x];
            for (std::size_t x = 0; x < w; ++x) {
                if (x + 2 < w)
                    running += difference[x + 2];
                if (x >= 3)
                    running -= difference[x - 3];
                sums[x] = running;
            }
        }
        std::fill(window.begin(), window.end(), 0);
        for (std::size_t y = 0; y < std::min<std::size_t>(2, h); ++y) {
            const std::int32_t* sums = rows.data() + y * w;
            for (std::size_t x = 0; x < w; ++x)
                window[x] += sums[x];
        }
        for (std::size_t y = 0; y < h; ++y) {
            if (y + 2 < h) {
                const std::int32_t* ahead = rows.data() + (y + 2) * w;
                for (std::size_t x = 0; x < w; ++x)
                    window[x] += ahead[x];
            }
            if (y >= 3) {
                const std::int32_t* behind = rows.data() + (y - 3) * w;
                for (std::size_t x = 0; x < w; ++x)
                    window[x] -= behind[x];
            }
            std::uint8_t* marks = mask.data() + y * w;
            for (std::size_t x = 0; x < w; ++x)
                marks[x] |= std::uint8_t(std::abs(window[x]) > threshold);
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
                || std::abs(int(p[1]) - int(r[1])) > pixelTolerance
                || std::abs(int(p[2]) - int(r[2])) > pixelTolerance;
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
    GIFPalette::Mapped frame
        = GIFPalette::quantize(m_emitted, picture, m_width, left, top, width, height, m_nearest);
    if (frame.transparent) {
        GIFPalette::Mapped opaque
            = GIFPalette::quantize(m_everything, picture, m_width, left, top, width, height, m_nearest);
        if (measure(opaque) < measure(frame)) {
            frame = std::move(opaque);
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    const std::size_t at = (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 4;
                    std::copy_n(&picture[at], 3, &m_reference[at]);
                }
            }
        }
    }

    try {
        flush(m_instant);
    } catch (...) {
        ++m_instant;
        throw;
    }
    m_waiting = Waiting { std::move(frame), left, top, width, height, m_instant };
    ++m_instant;
}

std::size_t GIFEncoder::measure(const GIFPalette::Mapped& candidate)
{
    const int minimumCodeSize = std::max(2, GIFWriter::tableBits(candidate.palette.size()));
    return m_sizer.encode(candidate.indices, minimumCodeSize).size() + 3 * candidate.palette.size();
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
        frame.mapped.transparent, delay);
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
