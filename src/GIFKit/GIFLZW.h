#pragma once

#include "Platform/Memory/ZeroedPages.h"

#include <cstdint>
#include <span>
#include <vector>

/// The variable-length-code LZW coder of GIF image data.
///
/// The string table is direct-mapped (the string of code p followed by index i lives at p × 256 + i) and every
/// entry carries the generation it was made in, so starting an image or clearing a full table is one increment
/// instead of wiping 4 MB.
struct GIFLZW {
    static constexpr std::uint32_t tableSize = 1u << 20;

    GIFLZW();

    /// The code stream of one image, packed least significant bit first, without sub-block framing.
    /// `minimumCodeSize` is 2…8; it starts and ends with a clear code, and ends with the end code after it.
    std::vector<std::uint8_t> encode(std::span<const std::uint8_t> indices, int minimumCodeSize);

    /// generation × 4096 + code for each pair; only entries of the current generation count.
    Memory::ZeroedArray<std::uint32_t> table;
    /// 1…2^20 − 1 once coding has begun.
    std::uint32_t generation = 0;

private:
    std::uint32_t nextGeneration();
};
