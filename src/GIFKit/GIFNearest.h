#pragma once

#include "GIFKit/GIFColor.h"
#include "GIFKit/GIFPaletteSearch.h"

#include "Platform/Memory/ZeroedPages.h"

#include <cstdint>
#include <vector>

/// The nearest-colour cache of one encoder: which palette index a colour maps to, one entry per colour with
/// 7 bits per channel. Entries carry the number of the palette they were found for, so installing a palette
/// clears nothing: entries of earlier palettes simply stop counting.
class GIFNearest {
public:
    static constexpr std::uint32_t tableSize = 1u << 21;

    GIFNearest();

    /// Installs `palette` for the lookups that follow.
    void setPalette(std::vector<GIFColor> palette);
    /// The index of the installed palette's entry nearest to (r, g, b); colours that differ from the first one
    /// seen with the same key only in the lowest bit of a channel share its answer.
    int lookup(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        const std::uint32_t key = keyOf(r, g, b);
        const std::uint32_t entry = table[key];
        if ((entry >> 16) == generation)
            return int(entry & 0xFFFF);
        return search(key, r, g, b);
    }

    /// generation × 65536 + palette index.
    Memory::ZeroedArray<std::uint32_t> table;
    /// 1…65535 once a palette is installed.
    std::uint32_t generation = 0;
    std::vector<GIFColor> palette;

    /// Asks the processor to fetch the entry of a picture pixel's colour (blue, green, red) ahead of its lookup.
    void prefetch(const std::uint8_t* pixel) const { __builtin_prefetch(&table[keyOf(pixel[2], pixel[1], pixel[0])]); }

private:
    static std::uint32_t keyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return std::uint32_t(r >> 1) * 16384 + std::uint32_t(g >> 1) * 128 + std::uint32_t(b >> 1);
    }
    int search(std::uint32_t key, std::uint8_t r, std::uint8_t g, std::uint8_t b);

    GIFPaletteSearch m_search;
};
