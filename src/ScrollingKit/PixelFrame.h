#pragma once

#include "Platform/Screen/ScreenFrame.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <optional>
#include <span>

/// The pixels of one frame of a scrolling area, rows from top to bottom, tightly packed. With four bytes a pixel
/// they are blue, green, red and a byte that is ignored; with one byte a pixel they are grey levels.
/// Copies share the pixels, so the session can hold the same frame as first, reference and furthest at no cost.
class PixelFrame {
public:
    /// Stops the process unless width and height are above 0, bytesPerPixel is 1 or 4 and `bytes` holds exactly
    /// width × height × bytesPerPixel bytes: frames are only made by our own code.
    PixelFrame(int width, int height, int bytesPerPixel, QByteArray bytes);

    /// A tightly packed copy of a stream frame; none for a format other than 32-bit BGRA, an empty size, or rows
    /// that would not fit the buffer (a stride below width × 4, or a buffer shorter than its rows).
    static std::optional<PixelFrame> fromPixelBuffer(const Screen::ScreenFrame& buffer);
    /// A frame of one grey byte a pixel (same rules as the constructor).
    static PixelFrame fromGray(int width, int height, QByteArray bytes);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    const QByteArray& bytes() const { return m_bytes; }
    qsizetype bytesPerRow() const { return qsizetype(m_width) * m_bytesPerPixel; }

    /// The bytes of rows from..<to, without a copy; 0 ≤ from ≤ to ≤ height or the process stops.
    std::span<const uchar> rowBytes(int from, int to) const;
    /// Columns from..<to of every row as a new frame; 0 ≤ from < to ≤ width or the process stops.
    PixelFrame columns(int from, int to) const;

    /// The frame as an image: RGB32 in `colorSpace` (sRGB when it is not valid) for four bytes a pixel, or
    /// Grayscale8 without a colour space for one byte. None when the image cannot be allocated.
    std::optional<QImage> makeImage(const QColorSpace& colorSpace = QColorSpace()) const;

    friend bool operator==(const PixelFrame&, const PixelFrame&) = default;

private:
    int m_width;
    int m_height;
    int m_bytesPerPixel;
    QByteArray m_bytes;
};
