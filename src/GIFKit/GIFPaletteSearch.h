#pragma once

#include "GIFKit/GIFColor.h"

#include <cstdint>
#include <span>
#include <vector>

/// Finds the palette entry nearest to a colour by squared Euclidean distance over (R, G, B), the first of equal
/// ones winning. Searches eight entries at a time: the palette is kept as three padded columns, and each lane
/// remembers its own first best entry, so the lanes together give the first best of all.
class GIFPaletteSearch {
public:
    void setPalette(std::span<const GIFColor> palette);
    /// 0 for an empty palette.
    int nearest(int r, int g, int b) const;

private:
    std::vector<float> m_red;
    std::vector<float> m_green;
    std::vector<float> m_blue;
    int m_count = 0;
};
