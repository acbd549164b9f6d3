#include "GIFKit/GIFNearest.h"

GIFNearest::GIFNearest()
    : table(tableSize, 0)
{
}

void GIFNearest::setPalette(std::vector<GIFColor> colours)
{
    palette = std::move(colours);
    m_search.setPalette(palette);
    ++generation;
    if (generation == 65536) {
        table.assign(tableSize, 0);
        generation = 1;
    }
}

int GIFNearest::lookup(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint32_t key = std::uint32_t(r >> 1) * 16384 + std::uint32_t(g >> 1) * 128 + std::uint32_t(b >> 1);
    const std::uint32_t entry = table[key];
    if ((entry >> 16) == generation)
        return int(entry & 0xFFFF);
    const int index = m_search.nearest(r, g, b);
    table[key] = (generation << 16) + std::uint32_t(index);
    return index;
}
