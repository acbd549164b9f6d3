/*
 * A plain red, green, blue triple with memberwise equality and a hash that packs the channels into
 * 24 bits, so different colours hash different numbers.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

/// One colour of a GIF colour table.
struct GIFColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const GIFColor&, const GIFColor&) = default;
};

template <> struct std::hash<GIFColor> {
    std::size_t operator()(const GIFColor& c) const noexcept
    {
        return std::hash<std::uint32_t>()((std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b);
    }
};
