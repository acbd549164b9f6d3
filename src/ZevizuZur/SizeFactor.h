#pragma once

#include <QList>

#include <cmath>
#include <optional>

/// The size factor of a document scale: named widths, text sizes and background lengths given in points become
/// document units by multiplying with it. A scale of 1 or less (also 0, a negative or a NaN scale) gives 1, so a
/// named size looks the same on a double-density capture as on a single-density one.
inline double sizeFactor(double scale)
{
    return scale > 1 ? scale : 1;
}

/// The first of `cases` (thin before medium before thick, small before large) whose size in document units,
/// `size(case)`, lies within 0.01 of `value`; none when none does.
template <typename Case, typename Size>
std::optional<Case> firstMatching(const QList<Case>& cases, double value, Size size)
{
    for (const Case& candidate : cases) {
        if (std::fabs(size(candidate) - value) < 0.01)
            return candidate;
    }
    return std::nullopt;
}
