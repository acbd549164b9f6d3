/*
 * Holds a frame's pixels without row padding, cuts rows and columns out of them and turns them
 * into a QImage. Captured buffers enter through fromPixelBuffer, which answers bad input with
 * none, while the constructor stops the process on a mismatch. Past that point the byte count
 * always matches the size, so the later pointer arithmetic needs only its range checks.
 */
#include "ScrollingKit/PixelFrame.h"

#include "ScrollingKit/GrayFrame.h"
#include "ScrollingKit/Preconditions.h"

#include <cstring>

using ScrollingKit::require;

PixelFrame::PixelFrame(int width, int height, int bytesPerPixel, QByteArray bytes)
    : m_width(width)
    , m_height(height)
    , m_bytesPerPixel(bytesPerPixel)
    , m_bytes(std::move(bytes))
{
    require(width > 0 && height > 0, "a frame needs a width and a height above 0");
    require(bytesPerPixel == 1 || bytesPerPixel == 4, "a frame has 1 or 4 bytes a pixel");
    require(m_bytes.size() == qsizetype(width) * height * bytesPerPixel, "a frame's bytes must fill its rows");
}

std::optional<PixelFrame> PixelFrame::fromPixelBuffer(const Screen::ScreenFrame& buffer)
{
    if (buffer.pixelFormat != Screen::ScreenFrame::PixelFormat::bgra32 || buffer.width <= 0 || buffer.height <= 0)
        return std::nullopt;
    // The buffer comes from outside our code: never trust its stride and length to agree with its size.
    const qsizetype rowBytes = qsizetype(buffer.width) * 4;
    const qsizetype stride = buffer.bytesPerRow;
    const qsizetype available = buffer.data.size();
    // The second test also keeps available - rowBytes below from going negative. The last row
    // needs no padding: with width 100, height 3 and stride 512, 1424 bytes are enough, as (1424 -
    // 400) / 2 = 512, but 1423 give 511 and are refused.
    if (stride < rowBytes || available < rowBytes)
        return std::nullopt;
    // stride × (height − 1) + rowBytes ≤ available, without the product overflowing.
    if (buffer.height > 1 && stride > (available - rowBytes) / (buffer.height - 1))
        return std::nullopt;
    // Left uninitialized because the loop below writes every row in full.
    QByteArray bytes(rowBytes * buffer.height, Qt::Uninitialized);
    const char* source = buffer.data.constData();
    char* target = bytes.data();
    for (int y = 0; y < buffer.height; ++y)
        std::memcpy(target + y * rowBytes, source + y * stride, size_t(rowBytes));
    return PixelFrame(buffer.width, buffer.height, 4, std::move(bytes));
}

PixelFrame PixelFrame::fromGray(int width, int height, QByteArray bytes)
{
    return PixelFrame(width, height, 1, std::move(bytes));
}

// The span points into this frame's own bytes, so it must not outlive them. Equal bounds give an
// empty span.
std::span<const uchar> PixelFrame::rowBytes(int from, int to) const
{
    require(0 <= from && from <= to && to <= m_height, "rows out of the frame");
    const auto* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    return { data + from * bytesPerRow(), size_t((to - from) * bytesPerRow()) };
}

PixelFrame PixelFrame::columns(int from, int to) const
{
    require(0 <= from && from < to && to <= m_width, "columns out of the frame");
    const qsizetype sourceRow = bytesPerRow();
    const qsizetype targetRow = qsizetype(to - from) * m_bytesPerPixel;
    QByteArray bytes(targetRow * m_height, Qt::Uninitialized);
    // Starts at the first wanted column, then steps by whole source rows. For columns 2..<5 of a
    // frame 10 wide at 4 bytes a pixel, row 1 is read from byte 8 + 40 and written at byte 12.
    const char* source = m_bytes.constData() + qsizetype(from) * m_bytesPerPixel;
    char* target = bytes.data();
    for (int y = 0; y < m_height; ++y)
        std::memcpy(target + y * targetRow, source + y * sourceRow, size_t(targetRow));
    return PixelFrame(to - from, m_height, m_bytesPerPixel, std::move(bytes));
}

std::optional<QImage> PixelFrame::makeImage(const QColorSpace& colorSpace) const
{
    const auto* source = reinterpret_cast<const uchar*>(m_bytes.constData());
    // One-byte frames leave here, so the loop below can step 4 bytes a pixel.
    if (m_bytesPerPixel == 1)
        return GrayFrame(m_width, m_height, m_bytes).makeImage();
    QImage image(m_width, m_height, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < m_height; ++y) {
        const uchar* pixel = source + y * bytesPerRow();
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // RGB32 wants its unused byte at 0xFF; the stored fourth byte carries nothing.
        for (int x = 0; x < m_width; ++x, pixel += 4)
            line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
    }
    // A default-constructed QColorSpace is not valid, so calling without an argument gives sRGB.
    image.setColorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb));
    return image;
}
