#include "GIFKit/GIFPaletteSearch.h"

#include "Platform/Memory/WideVectors.h"

namespace {

constexpr int lanes = 8;
using Floats = float __attribute__((vector_size(lanes * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(lanes * sizeof(std::int32_t))));

// Far enough from every colour that padding never wins, near enough that its squared distance stays exact.
constexpr float padding = 4096.0f;

} // namespace

void GIFPaletteSearch::setPalette(std::span<const GIFColor> palette)
{
    m_count = int(palette.size());
    const std::size_t padded = (palette.size() + lanes - 1) / lanes * lanes;
    m_red.assign(padded, padding);
    m_green.assign(padded, padding);
    m_blue.assign(padded, padding);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        m_red[i] = palette[i].r;
        m_green[i] = palette[i].g;
        m_blue[i] = palette[i].b;
    }
}

// Eight lanes are one register with AVX2; without it the same code runs as two halves.
WIDE_VECTOR_VERSIONS int GIFPaletteSearch::nearest(int r, int g, int b) const
{
    if (m_count == 0)
        return 0;
    const Floats red = Floats {} + float(r);
    const Floats green = Floats {} + float(g);
    const Floats blue = Floats {} + float(b);
    // Squares of differences up to 4096 sum to well under 2^24: every distance is exact in single precision.
    Floats best = Floats {} + 1e30f;
    Ints bestIndex = Ints {};
    Ints index = { 0, 1, 2, 3, 4, 5, 6, 7 };
    const std::size_t padded = m_red.size();
    for (std::size_t i = 0; i < padded; i += lanes, index += lanes) {
        Floats dr, dg, db;
        __builtin_memcpy(&dr, &m_red[i], sizeof dr);
        __builtin_memcpy(&dg, &m_green[i], sizeof dg);
        __builtin_memcpy(&db, &m_blue[i], sizeof db);
        dr -= red;
        dg -= green;
        db -= blue;
        const Floats distance = dr * dr + dg * dg + db * db;
        const Ints closer = distance < best;
        best = closer ? distance : best;
        bestIndex = closer ? index : bestIndex;
    }
    float bestDistance = best[0];
    int answer = bestIndex[0];
    for (int lane = 1; lane < lanes; ++lane) {
        if (best[lane] < bestDistance || (best[lane] == bestDistance && bestIndex[lane] < answer)) {
            bestDistance = best[lane];
            answer = bestIndex[lane];
        }
    }
    return answer;
}
