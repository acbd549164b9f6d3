#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

/// A grey picture, one byte a pixel, rows from top to bottom, tightly packed.
class GrayFrame {
public:
    /// Stops the process unless width and height are above 0 and `pixels` holds width × height bytes.
    GrayFrame(int width, int height, QByteArray pixels);

    /// The image in grey (through Qt's own conversion); none for an empty image.
    static std::optional<GrayFrame> fromImage(const QImage& image);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QByteArray& pixels() const { return m_pixels; }

    /// In-range indices or the process stops.
    uchar pixel(int x, int y) const;
    /// Rows from..<to (0 ≤ from < to ≤ height or the process stops); the whole frame shares its pixels.
    GrayFrame rows(int from, int to) const;
    /// None when the image cannot be allocated.
    std::optional<QImage> makeImage() const;

    friend bool operator==(const GrayFrame&, const GrayFrame&) = default;

private:
    int m_width;
    int m_height;
    QByteArray m_pixels;
};
