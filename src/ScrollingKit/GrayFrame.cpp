/*
 * Keeps a grey picture as one packed byte array and converts it to and from QImage, whose rows may
 * be padded. Both conversions therefore copy row by row. The constructor checks size against
 * bytes, and the index arithmetic in the other methods relies on that check.
 */
#include "ScrollingKit/GrayFrame.h"

#include "ScrollingKit/Preconditions.h"

#include <cstring>

using ScrollingKit::require;

GrayFrame::GrayFrame(int width, int height, QByteArray pixels)
    : m_width(width)
    , m_height(height)
    , m_pixels(std::move(pixels))
{
    require(width > 0 && height > 0, "a grey frame needs a width and a height above 0");
    // Checks the member because the parameter has already been moved from. Widening before the
    // multiplication keeps the product out of int.
    require(m_pixels.size() == qsizetype(width) * height, "a grey frame's bytes must fill its rows");
}

std::optional<GrayFrame> GrayFrame::fromImage(const QImage& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return std::nullopt;
    QByteArray pixels(qsizetype(gray.width()) * gray.height(), Qt::Uninitialized);
    // QImage aligns scan lines to 4 bytes: a row 5 pixels wide takes 8, so one copy of the whole
    // block would bring padding along.
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(pixels.data() + qsizetype(y) * gray.width(), gray.constScanLine(y), size_t(gray.width()));
    return GrayFrame(gray.width(), gray.height(), std::move(pixels));
}

uchar GrayFrame::pixel(int x, int y) const
{
    require(0 <= x && x < m_width && 0 <= y && y < m_height, "pixel out of the grey frame");
    return uchar(m_pixels[qsizetype(y) * m_width + x]);
}

GrayFrame GrayFrame::rows(int from, int to) const
{
    require(0 <= from && from < to && to <= m_height, "rows out of the grey frame");
    // Returning a copy shares the byte array, whereas mid() for a partial range copies the rows.
    if (from == 0 && to == m_height)
        return *this;
    return GrayFrame(m_width, to - from, m_pixels.mid(qsizetype(from) * m_width, qsizetype(to - from) * m_width));
}

std::optional<QImage> GrayFrame::makeImage() const
{
    QImage image(m_width, m_height, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(y), m_pixels.constData() + qsizetype(y) * m_width, size_t(m_width));
    return image;
}
