#pragma once

#include <QRectF>
#include <QSizeF>

/// The crop rules: crops have whole-unit edges inside the image and are at least `minimumSide` on each side.
namespace Crop {

inline constexpr double minimumSide = 8;

/// What a proposed crop comes to.
class Outcome {
public:
    enum class Kind {
        /// Apply `rect`.
        crop,
        /// The proposal covers the whole image: the document should have no crop.
        wholeImage,
        /// The proposal is to be refused.
        tooSmall,
    };

    static Outcome crop(const QRectF& rect) { return Outcome(Kind::crop, rect); }
    static Outcome wholeImage() { return Outcome(Kind::wholeImage, QRectF()); }
    static Outcome tooSmall() { return Outcome(Kind::tooSmall, QRectF()); }

    Kind kind() const { return m_kind; }
    /// The crop to apply; meaningful for `crop` only.
    const QRectF& rect() const { return m_rect; }

    friend bool operator==(const Outcome& a, const Outcome& b);

private:
    Outcome(Kind kind, const QRectF& rect)
        : m_kind(kind)
        , m_rect(rect)
    {
    }

    Kind m_kind;
    QRectF m_rect;
};

/// `rect` with its edges rounded to whole units, kept inside the image and at least one unit wide and high.
QRectF clamped(const QRectF& rect, const QSizeF& imageSize);
/// `rect` moved by (dx, dy) onto whole units, sliding along the image's edges instead of leaving it.
QRectF moved(const QRectF& rect, double dx, double dy, const QSizeF& imageSize);
Outcome outcome(const QRectF& proposal, const QSizeF& imageSize);

} // namespace Crop
