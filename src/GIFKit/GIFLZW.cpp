#include "GIFKit/GIFLZW.h"

namespace {

constexpr int maximumWidth = 12;
constexpr std::uint32_t fullTable = 4095;

/// Codes go out least significant bit first; whole bytes leave as soon as they are complete, written straight into
/// the output's storage, which grows by doubling when the reserved room runs out.
class BitPacker {
public:
    explicit BitPacker(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
        m_out.resize(m_out.capacity());
    }

    void emit(std::uint32_t code, int width)
    {
        m_bits |= std::uint64_t(code) << m_pending;
        m_pending += width;
        if (m_pending < 32)
            return;
        if (m_used + 4 > m_out.size())
            m_out.resize(m_out.size() * 2 + 8);
        const std::uint32_t word = std::uint32_t(m_bits);
        for (int i = 0; i < 4; ++i)
            m_out[m_used + std::size_t(i)] = std::uint8_t(word >> (8 * i));
        m_used += 4;
        m_bits >>= 32;
        m_pending -= 32;
    }

    void finish()
    {
        if (m_used + 5 > m_out.size())
            m_out.resize(m_out.size() + 5);
        while (m_pending > 0) {
            m_out[m_used++] = std::uint8_t(m_bits);
            m_bits >>= 8;
            m_pending -= 8;
        }
        m_out.resize(m_used);
        m_bits = 0;
        m_pending = 0;
    }

private:
    std::vector<std::uint8_t>& m_out;
    std::size_t m_used = 0;
    std::uint64_t m_bits = 0;
    int m_pending = 0;
};

} // namespace

GIFLZW::GIFLZW()
    : table(tableSize)
{
}

std::uint32_t GIFLZW::nextGeneration()
{
    ++generation;
    if (generation == tableSize) {
        // The stamps have run out: only now is the table wiped, once every 2^20 − 1 images or clears.
        table.clear();
        generation = 1;
    }
    return generation * 4096;
}

std::vector<std::uint8_t> GIFLZW::encode(std::span<const std::uint8_t> indices, int minimumCodeSize)
{
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() / 2 + 16);
    const std::uint32_t clear = 1u << minimumCodeSize;
    const std::uint32_t end = clear + 1;
    std::uint32_t stamp = nextGeneration();
    BitPacker packer(out);
    int width = minimumCodeSize + 1;

    packer.emit(clear, width);
    if (indices.empty()) {
        packer.emit(end, width);
        packer.finish();
        return out;
    }

    std::uint32_t* entries = table.data();
    std::uint32_t prefix = indices[0];
    std::uint32_t last = end;
    for (std::size_t n = 1; n < indices.size(); ++n) {
        const std::uint32_t index = indices[n];
        const std::uint32_t slot = prefix * 256 + index;
        const std::uint32_t entry = entries[slot];
        if ((entry & ~0xFFFu) == stamp) {
            prefix = entry & 0xFFFu;
            continue;
        }
        packer.emit(prefix, width);
        const std::uint32_t code = ++last;
        entries[slot] = stamp + code;
        if (code >= (1u << width) && width < maximumWidth)
            ++width;
        prefix = index;
        if (code == fullTable) {
            packer.emit(clear, width);
            stamp = nextGeneration();
            entries = table.data();
            width = minimumCodeSize + 1;
            last = end;
        }
    }

    packer.emit(prefix, width);
    // The decoder adds one more string after reading that code, and may widen before the clear that follows.
    if (last + 1 >= (1u << width) && width < maximumWidth)
        ++width;
    packer.emit(clear, width);
    packer.emit(end, minimumCodeSize + 1);
    packer.finish();
    return out;
}
