/*
 * Adds, negates, compares and converts rational times in 128-bit integers and narrows to 64 bits
 * only at the end. Invalid and infinite kinds are kept apart from the arithmetic, which would
 * otherwise use their meaningless value and timescale. Finite results of sums, negations and
 * conversions pass through one narrowing step that turns overflow into an infinity. Subtraction
 * adds the negated operand, so it follows the rules of addition. Floating point appears only where
 * seconds enter or leave as a double.
 */
#include "Platform/Media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace Media {

namespace {

using Wide = __int128;

constexpr Wide wideMax = std::numeric_limits<qint64>::max();
constexpr Wide wideMin = std::numeric_limits<qint64>::min();

/// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d)
{
    // Division truncates toward zero, so a remainder of at least half moves the quotient one step
    // outward: −7/2 gives −3 remainder −1, then −4. The step takes its sign from n because q may
    // be 0, as for −1/2, which becomes −1.
    Wide q = n / d;
    const Wide r = n % d;
    const Wide twice = r < 0 ? -2 * r : 2 * r;
    if (twice >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

MediaTime finite(Wide value, qint32 timescale)
{
    if (value > wideMax)
        return MediaTime::positiveInfinity();
    if (value < wideMin)
        return MediaTime::negativeInfinity();
    return MediaTime(static_cast<qint64>(value), timescale);
}

/// The rank of the non-finite kinds in the order: −∞ < finite < +∞ < invalid.
int rank(MediaTime::Kind kind)
{
    switch (kind) {
    case MediaTime::Kind::negativeInfinity:
        return 0;
    case MediaTime::Kind::finite:
        return 1;
    case MediaTime::Kind::positiveInfinity:
        return 2;
    case MediaTime::Kind::invalid:
        return 3;
    }
    return 3;
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, qint32 timescale)
{
    if (timescale <= 0 || std::isnan(seconds))
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const long double scaled = std::round(static_cast<long double>(seconds) * timescale);
    // Equality counts as too large: where long double cannot hold 2^63 − 1, the constant rounds up
    // to 2^63, which the cast could not represent. The lower bound −2^63 is exact and fits, so its
    // test is strict.
    if (scaled >= 9223372036854775807.0L)
        return positiveInfinity();
    if (scaled < -9223372036854775808.0L)
        return negativeInfinity();
    return MediaTime(static_cast<qint64>(scaled), timescale);
}

double MediaTime::seconds() const
{
    switch (m_kind) {
    case Kind::finite:
        return static_cast<double>(static_cast<long double>(m_value) / m_timescale);
    case Kind::positiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity:
        return -std::numeric_limits<double>::infinity();
    case Kind::invalid:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

MediaTime MediaTime::convertedTo(qint32 timescale) const
{
    if (!isFinite())
        return *this;
    if (timescale <= 0)
        return invalid();
    if (timescale == m_timescale)
        return *this;
    // 1001/30000 at timescale 600 is 20.02, stored as 20/600; converting back gives 1000/30000, so
    // a round trip can lose precision.
    return finite(divideRounded(Wide(m_value) * timescale, m_timescale), timescale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    using Kind = MediaTime::Kind;
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (!a.isFinite() || !b.isFinite()) {
        const bool positive = a.kind() == Kind::positiveInfinity || b.kind() == Kind::positiveInfinity;
        const bool negative = a.kind() == Kind::negativeInfinity || b.kind() == Kind::negativeInfinity;
        // Opposite infinities have no sum. Subtraction arrives here too, so +∞ − +∞ is invalid
        // rather than zero.
        if (positive && negative)
            return MediaTime::invalid();
        return positive ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    if (a.timescale() == b.timescale())
        return finite(Wide(a.value()) + b.value(), a.timescale());
    const qint64 divisor = std::gcd(qint64(a.timescale()), qint64(b.timescale()));
    // The least common multiple; two positive 32-bit scales cannot overflow it in 64 bits. For
    // 1001/30000 + 1024/48000 the divisor is 6000 and the common scale 240000, giving 8008 + 5120
    // = 13128/240000. The result is not reduced.
    const qint64 common = qint64(a.timescale()) / divisor * b.timescale();
    if (common <= std::numeric_limits<qint32>::max()) {
        const Wide sum = Wide(a.value()) * (common / a.timescale()) + Wide(b.value()) * (common / b.timescale());
        return finite(sum, static_cast<qint32>(common));
    }
    // No exact common scale fits: the finer of the two keeps the most precision.
    const qint32 scale = std::max(a.timescale(), b.timescale());
    // The operand already at this scale passes through unchanged, so only the other one is
    // rounded, by at most half a unit.
    const Wide sum = divideRounded(Wide(a.value()) * scale, a.timescale())
        + divideRounded(Wide(b.value()) * scale, b.timescale());
    return finite(sum, scale);
}

MediaTime MediaTime::operator-() const
{
    switch (m_kind) {
    case Kind::finite:
        // Widened before negating, since −2^63 has no 64-bit opposite; it becomes +∞.
        return finite(-Wide(m_value), m_timescale);
    case Kind::positiveInfinity:
        return negativeInfinity();
    case Kind::negativeInfinity:
        return positiveInfinity();
    case Kind::invalid:
        break;
    }
    return invalid();
}

MediaTime operator-(const MediaTime& a, const MediaTime& b)
{
    return a + (-b);
}

std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    // Ranks decide alone once either side is not finite: equal kinds are equivalent, and a finite
    // time ranks 1 whatever its value.
    if (!a.isFinite() || !b.isFinite())
        return rank(a.kind()) <=> rank(b.kind());
    // 64-bit values times 32-bit scales fit 128 bits: the comparison is exact.
    const Wide left = Wide(a.value()) * b.timescale();
    const Wide right = Wide(b.value()) * a.timescale();
    if (left < right)
        return std::weak_ordering::less;
    if (left > right)
        return std::weak_ordering::greater;
    // 1/2 and 500/1000 meet here with different values and timescales, hence a weak ordering.
    return std::weak_ordering::equivalent;
}

QString MediaTime::description() const
{
    switch (m_kind) {
    case Kind::finite:
        return QStringLiteral("%1/%2").arg(m_value).arg(m_timescale);
    case Kind::positiveInfinity:
        return QStringLiteral("+inf");
    case Kind::negativeInfinity:
        return QStringLiteral("-inf");
    case Kind::invalid:
        break;
    }
    return QStringLiteral("invalid");
}

} // namespace Media
