#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

/// The number rules every part of the app shares, so that one rounding and one conversion is used everywhere.
namespace Numbers {

/// The app's one rounding: to the nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3).
inline double roundHalfAway(double value)
{
    return std::round(value);
}

/// The integer `value` stands for exactly, or none when it is not finite, has a fraction, or lies outside T.
/// Every conversion from a double to an integer goes through here: a plain cast of an out-of-range double is
/// undefined behaviour.
template <std::integral T> std::optional<T> exactInteger(double value)
{
    if (!std::isfinite(value) || value != std::trunc(value))
        return std::nullopt;
    // 2^digits is the first value above T's range and is exact as a double; the lowest value is exact too.
    static const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    static const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    if (value < lowest || value >= above)
        return std::nullopt;
    return static_cast<T>(value);
}

/// A closed range of values, as the sliders and stored settings use them.
template <typename T> struct ClosedRange {
    T lowerBound;
    T upperBound;

    constexpr bool contains(T value) const { return value >= lowerBound && value <= upperBound; }
    constexpr T clamped(T value) const { return std::min(std::max(value, lowerBound), upperBound); }
};

} // namespace Numbers
