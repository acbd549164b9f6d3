/*
 * Stamps each cached answer with its palette's number and wipes the table only when that number
 * reaches 65536, which no longer fits above the 16-bit index.
 */
#include "GIFKit/GIFNearest.h"

GIFNearest::GIFNearest()
    : table(tableSize)
{
}

void GIFNearest::setPalette(std::vector<GIFColor> colours)
{
    palette = std::move(colours);
    m_search.setPalette(palette);
    ++generation;
    if (generation == 65536) {
        table.clear();
        generation = 1;
    }
}

int GIFNearest::search(std::uint32_t key, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int index = m_search.nearest(r, g, b);
    table[key] = (generation << 16) + std::uint32_t(index);
    return index;
}
