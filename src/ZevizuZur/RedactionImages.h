#pragma once

#include <QImage>
#include <QRegion>

#include <optional>

/// For one original image, the two whole-image copies that pixelated and blurred areas are drawn from: a
/// downsampled copy that turns into blocks when it is enlarged without interpolation, and a blurred quarter-size
/// copy. Each is made on first use, once; a copy that cannot be made stays missing and is not tried again.
/// Not synchronised: one object belongs to one thread, except that the two copies, which share nothing, may be
/// made at once on two threads (after `restrictTo`); once made, any thread may read them.
class RedactionImages {
public:
    /// `scale` is the document's scale, at least 1 (its creators pass max(document scale, 1)).
    RedactionImages(QImage base, double scale);

    const QImage base;
    const double scale;

    /// Tells that only the parts of the copies over `area` (pixels of the base) will be drawn: a copy made after this
    /// is made there alone, with the same pixels there, and holds anything elsewhere.
    void restrictTo(const QRegion& area) { m_area = area; }

    /// The base shrunk so that one pixel stands for one block of round(12 × scale) pixels.
    std::optional<QImage> pixelated();
    /// The base shrunk to a quarter of its width and height and blurred by 2 × scale of those pixels.
    std::optional<QImage> blurred();

    /// `image` drawn over a bitmap of `width` × `height` pixels (format and colour space as the image's bitmaps
    /// take them) with bilinear interpolation; none for a size of 0 or less or a bitmap that cannot be made.
    static std::optional<QImage> resampled(const QImage& image, int width, int height);
    /// `image` blurred with a Gaussian of `sigma` pixels, its edge pixels repeated outwards, on its stored
    /// components (no colour management): 8 bits per component for images of at most 8, else 16, premultiplied
    /// alpha, tagged with the image's colour space. None when it cannot be made.
    static std::optional<QImage> gaussianBlurred(const QImage& image, double sigma);

private:
    std::optional<QImage> makePixelated() const;
    std::optional<QImage> makeBlurred() const;

    std::optional<QRegion> m_area;
    std::optional<std::optional<QImage>> m_pixelated;
    std::optional<std::optional<QImage>> m_blurred;
};
