#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>

namespace Media {

/// A point or span on a media clock as an exact rational number: `value` / `timescale` seconds. Times in different
/// timescales compare by value, never through floating point, so a frame time and an audio time that meet exactly
/// are equal. Besides finite times there are the invalid time (what an unset time reads as), and the two
/// infinities.
///
/// Order: invalid times are equal to each other and later than everything; +∞ is later than every valid time and
/// −∞ earlier. Sums and differences keep exactness when the common timescale fits 32 bits and otherwise round to
/// the finer of the two scales; a result beyond the 64-bit range becomes the infinity of its sign.
class MediaTime {
public:
    enum class Kind : quint8 { invalid, finite, positiveInfinity, negativeInfinity };

    /// The invalid time.
    constexpr MediaTime() = default;
    /// A finite time; a timescale of 0 or less makes the invalid time.
    constexpr MediaTime(qint64 value, qint32 timescale)
        : m_value(value)
        , m_timescale(timescale)
        , m_kind(timescale > 0 ? Kind::finite : Kind::invalid)
    {
    }

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime positiveInfinity() { return MediaTime(Kind::positiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return MediaTime(Kind::negativeInfinity); }
    /// `seconds` in `timescale` units, rounded half away from zero; invalid for NaN, infinite for ±∞ or out of range.
    static MediaTime fromSeconds(double seconds, qint32 timescale);

    constexpr qint64 value() const { return m_value; }
    constexpr qint32 timescale() const { return m_timescale; }
    constexpr Kind kind() const { return m_kind; }
    constexpr bool isValid() const { return m_kind != Kind::invalid; }
    constexpr bool isFinite() const { return m_kind == Kind::finite; }
    constexpr bool isPositiveInfinity() const { return m_kind == Kind::positiveInfinity; }
    constexpr bool isNegativeInfinity() const { return m_kind == Kind::negativeInfinity; }

    /// Seconds as a double (NaN when invalid, ±inf for the infinities).
    double seconds() const;
    /// The same time in another timescale, rounded half away from zero (non-finite times are kept as they are).
    MediaTime convertedTo(qint32 timescale) const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
    MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }
    MediaTime operator-() const;

    friend std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

    /// "1001/30000", "+inf", "-inf", "invalid": for log lines and test failures.
    QString description() const;

private:
    constexpr explicit MediaTime(Kind kind)
        : m_kind(kind)
    {
    }

    qint64 m_value = 0;
    qint32 m_timescale = 0;
    Kind m_kind = Kind::invalid;
};

inline MediaTime min(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
inline MediaTime max(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }

} // namespace Media
