#pragma once

#include <cstdint>

namespace ScrollingKit {

/// The grey level of a pixel: (29 × blue + 150 × green + 77 × red) >> 8 for four bytes, the byte itself for one.
inline int luma(const unsigned char* pixel, int bytesPerPixel)
{
    return bytesPerPixel == 1 ? pixel[0] : int((29u * pixel[0] + 150u * pixel[1] + 77u * pixel[2]) >> 8);
}

/// The grey levels of `width` pixels of a row.
inline void lumaRow(const unsigned char* row, int width, int bytesPerPixel, uint8_t* out)
{
    if (bytesPerPixel == 1) {
        for (int x = 0; x < width; ++x)
            out[x] = row[x];
        return;
    }
    for (int x = 0; x < width; ++x)
        out[x] = uint8_t((29u * row[4 * x] + 150u * row[4 * x + 1] + 77u * row[4 * x + 2]) >> 8);
}

} // namespace ScrollingKit
