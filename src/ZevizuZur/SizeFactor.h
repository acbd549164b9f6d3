#pragma once

/// The size factor of a document scale: named widths, text sizes and background lengths given in points become
/// document units by multiplying with it. A scale of 1 or less (also 0, a negative or a NaN scale) gives 1, so a
/// named size looks the same on a double-density capture as on a single-density one.
inline double sizeFactor(double scale)
{
    return scale > 1 ? scale : 1;
}
