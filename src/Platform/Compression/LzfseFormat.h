#pragma once

// What the LZFSE encoder and decoder share: block magics, limits, the value tables of the L, M and D symbols,
// the code of the frequency tables and little-endian access. Internal to Platform/Compression.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace Compression::LzfseFormat {

static_assert(std::endian::native == std::endian::little, "the codec reads and writes little-endian words directly");

constexpr uint32_t endOfStreamMagic = 0x24787662; // "bvx$"
constexpr uint32_t uncompressedMagic = 0x2D787662; // "bvx-"
constexpr uint32_t version1Magic = 0x31787662; // "bvx1"
constexpr uint32_t version2Magic = 0x32787662; // "bvx2"
constexpr uint32_t lzvnMagic = 0x6E787662; // "bvxn"

constexpr size_t version1HeaderSize = 772;
constexpr size_t version2FixedHeaderSize = 32;
constexpr size_t lzvnHeaderSize = 12;
constexpr size_t uncompressedHeaderSize = 8;

constexpr uint32_t maximumLiteralsPerBlock = 40000;
constexpr uint32_t maximumMatchesPerBlock = 10000;

constexpr int literalSymbols = 256;
constexpr int lSymbols = 20;
constexpr int mSymbols = 20;
constexpr int dSymbols = 64;
constexpr int frequencyCount = lSymbols + mSymbols + dSymbols + literalSymbols; // 360, in this order

constexpr int literalStateBits = 10; // 1024 states
constexpr int lStateBits = 6;
constexpr int mStateBits = 6;
constexpr int dStateBits = 8;

constexpr uint32_t maximumL = 315;
constexpr uint32_t maximumM = 2359;
constexpr uint32_t maximumD = 262139;

constexpr std::array<uint8_t, lSymbols> lExtraBits = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8 };
constexpr std::array<uint32_t, lSymbols> lBase = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28,
    60 };
constexpr std::array<uint8_t, mSymbols> mExtraBits = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11 };
constexpr std::array<uint32_t, mSymbols> mBase = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56,
    312 };

// Distances: no extra bits for symbols 0-3, then s / 4 extra bits; each base follows the previous range.
constexpr std::array<uint8_t, dSymbols> dExtraBits = [] {
    std::array<uint8_t, dSymbols> bits {};
    for (int s = 4; s < dSymbols; ++s)
        bits[s] = uint8_t(s / 4);
    return bits;
}();
constexpr std::array<uint32_t, dSymbols> dBase = [] {
    std::array<uint32_t, dSymbols> base {};
    for (int s = 1; s < dSymbols; ++s)
        base[s] = base[s - 1] + (uint32_t(1) << dExtraBits[s - 1]);
    return base;
}();
static_assert(dBase[63] + (uint32_t(1) << dExtraBits[63]) - 1 == maximumD);
static_assert(lBase[19] + (uint32_t(1) << lExtraBits[19]) - 1 == maximumL);
static_assert(mBase[19] + (uint32_t(1) << mExtraBits[19]) - 1 == maximumM);

inline uint16_t load16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline void store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

/// The index of the highest set bit of a non-zero value.
inline int highestBit(uint32_t v)
{
    return 31 - __builtin_clz(v);
}

/// How many bits a state of a symbol with frequency `f` (0 < f <= 2^stateBits) reads at most.
inline int stateBitsFor(int stateBits, uint32_t f)
{
    return stateBits - highestBit(f);
}

} // namespace Compression::LzfseFormat
