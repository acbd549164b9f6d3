/*
 * Decodes an LZFSE stream by walking its blocks and choosing a decoder from each block's magic.
 * Uncompressed blocks are copied, LZVN blocks are run as byte instructions, and version 1 and 2
 * blocks are entropy-decoded into literals and then into L, M, D triples: copy L literals, then M
 * bytes from D back. The decoders append to one Output: reserve() makes room and enforces the
 * limit, the block is written, and grow() counts it once it is complete. Matches may reach into
 * earlier blocks, so the output stays in one piece. Sizes, states and distances are checked before
 * use, and a bad one throws LzfseError.
 */
#include "Platform/Compression/Lzfse.h"

#include "Platform/Compression/LzfseFormat.h"

#include <algorithm>
#include <vector>

namespace Compression {

// Only the pointer is kept, so `detail` must outlive the exception; the callers here pass string
// literals.
LzfseError::LzfseError(Kind kind, const char* detail)
    : m_kind(kind)
    , m_detail(detail)
{
}

namespace {

using namespace LzfseFormat;

// Being noreturn, it can end a switch case or a check without a break or return after it.
[[noreturn]] void damaged(const char* detail)
{
    throw LzfseError(LzfseError::Kind::damaged, detail);
}

[[noreturn]] void truncated(const char* detail)
{
    throw LzfseError(LzfseError::Kind::truncated, detail);
}

// Literal and match copies move whole 8- or 16-byte words, so they may write up to 15 bytes past their end; the
// output and the literal buffer keep this much room free after their last byte.
constexpr size_t slack = 32;

/// The decoded bytes of the whole stream. Matches may reach back into earlier blocks, so all of it stays at hand.
class Output {
public:
    Output(uint64_t limit, uint64_t expected)
        : m_limit(limit)
    {
        // Both bounds leave the slack on top, so even a limit of 0 gives a buffer that word copies
        // can overrun.
        m_buffer.resize(qsizetype(std::min(expected, limit) + slack));
    }

    /// Makes room for a block that produces `raw` more bytes and returns the start of the output.
    uint8_t* reserve(uint64_t raw)
    {
        // Written as a subtraction so that it cannot overflow; m_size never passes m_limit because
        // each block comes through here first. With a limit of 100 and 90 bytes held, a block of
        // 11 is refused.
        if (raw > m_limit - m_size)
            throw LzfseError(LzfseError::Kind::tooLarge, "the output would pass its limit");
        const uint64_t need = m_size + raw + slack;
        if (uint64_t(m_buffer.size()) < need) {
            // Doubling keeps many small blocks linear; the limit keeps one large one from reserving past it.
            const uint64_t grown = std::min(std::max(need, uint64_t(m_buffer.size()) * 2), m_limit + slack);
            // The cap cannot fall below `need`, since the check above already showed that `raw`
            // fits the limit.
            m_buffer.resize(qsizetype(grown));
        }
        // This is the start of the whole output, not the place to write next; callers add size().
        // The resize may move the buffer, so a pointer from an earlier call must not be used after
        // this one.
        return reinterpret_cast<uint8_t*>(m_buffer.data());
    }

    uint64_t size() const { return m_size; }
    // Called when a block is finished; until then size() still marks where that block began.
    void grow(uint64_t bytes) { m_size += bytes; }

    // Ends the object's use, as the buffer is moved out.
    QByteArray take()
    {
        m_buffer.resize(qsizetype(m_size));
        // Squeezing reallocates, so it is done only when the spare room is more than a quarter of
        // the content: 1000 bytes in a capacity of 1250 stay as they are, in 1251 they are
        // squeezed.
        if (m_buffer.capacity() - m_buffer.size() > m_buffer.size() / 4)
            m_buffer.squeeze();
        return std::move(m_buffer);
    }

private:
    QByteArray m_buffer;
    uint64_t m_size = 0;
    uint64_t m_limit;
};

// Rounds up to 16-byte steps on both sides: 20 bytes read and write 32. Source and target
// therefore both need the slack after their end, and the excess output is overwritten by what
// follows or cut off by take().
inline void copyLiterals(uint8_t* to, const uint8_t* from, size_t count)
{
    for (size_t i = 0; i < count; i += 16)
        std::memcpy(to + i, from + i, 16);
}

/// Copies `count` bytes from `distance` back, byte after byte in effect: a distance shorter than the count repeats
/// the pattern. 1 <= distance <= bytes before `to`.
inline void copyMatch(uint8_t* to, size_t distance, size_t count)
{
    const uint8_t* from = to - distance;
    // At this distance a 16-byte piece reads only bytes that are already written, so plain memcpy
    // never overlaps. The next branch does the same with 8 bytes.
    if (distance >= 16) {
        for (size_t i = 0; i < count; i += 16)
            std::memcpy(to + i, from + i, 16);
    } else if (distance >= 8) {
        for (size_t i = 0; i < count; i += 8)
            std::memcpy(to + i, from + i, 8);
    } else {
        // Write single bytes until the repeated pattern spans a whole multiple of the distance of at least 8 bytes,
        // then copy words from that multiple back: they hold the same pattern.
        size_t period = distance;
        // For distance 3 the period grows 3, 6, 9. Then 9 - 3 = 6 single bytes are written, and
        // the first word, at offset 6, reads from 9 back, which is offset -3: 8 bytes that all
        // exist by then. A period under 8 would make a word read bytes it is still writing.
        while (period < 8)
            period += distance;
        const size_t head = std::min(count, period - distance);
        size_t i = 0;
        for (; i < head; ++i)
            to[i] = from[i];
        for (; i < count; i += 8)
            std::memcpy(to + i, to + i - period, 8);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Uncompressed and LZVN blocks

enum class LzvnOp : uint8_t { smallDistance, mediumDistance, largeDistance, previousDistance, smallLiteral,
    largeLiteral, smallMatch, largeMatch, endOfStream, nop, undefined };

// Built at compile time. The order of the tests matters: the ranges come before the tests on the
// low three bits, because 0xA7 ends in 7 like a large distance yet is a medium one.
constexpr std::array<LzvnOp, 256> lzvnOps = [] {
    std::array<LzvnOp, 256> ops {};
    for (int op = 0; op < 256; ++op) {
        LzvnOp kind;
        if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF))
            kind = LzvnOp::undefined;
        else if (op >= 0xA0 && op <= 0xBF)
            kind = LzvnOp::mediumDistance;
        else if (op == 0xE0)
            kind = LzvnOp::largeLiteral;
        else if (op > 0xE0 && op <= 0xEF)
            kind = LzvnOp::smallLiteral;
        else if (op == 0xF0)
            kind = LzvnOp::largeMatch;
        else if (op > 0xF0)
            kind = LzvnOp::smallMatch;
        else if ((op & 7) == 7)
            kind = LzvnOp::largeDistance;
        else if ((op & 7) != 6)
            kind = LzvnOp::smallDistance;
        else if (op >> 6 != 0)
            kind = LzvnOp::previousDistance;
        else if (op == 0x06)
            kind = LzvnOp::endOfStream;
        else if (op == 0x0E || op == 0x16)
            kind = LzvnOp::nop;
        else
            kind = LzvnOp::undefined;
        ops[op] = kind;
    }
    return ops;
}();

// The largest number of bytes one payload byte of an LZVN block can produce (a large match: 2 bytes, 271 out).
constexpr uint64_t lzvnMostBytesPerPayloadByte = 136;

// Runs the instructions of one payload. Each one yields a literal count, a match length and a
// distance, and the shared code after the switch carries them out. The caller has checked that the
// whole payload is in the input.
void decodeLzvn(const uint8_t* payload, uint64_t payloadSize, uint64_t rawSize, Output& output)
{
    if (rawSize == 0 || payloadSize == 0)
        damaged("an LZVN block with no payload or no output");
    // Checked before reserve(), so a false header cannot claim much memory: 100 payload bytes may
    // announce at most 13600.
    if (rawSize > payloadSize * lzvnMostBytesPerPayloadByte)
        damaged("an LZVN block's raw size is more than its payload can produce");
    // Kept apart from `out` because distances are measured against the whole output, not just this
    // block.
    uint8_t* const outBase = output.reserve(rawSize);
    uint8_t* out = outBase + output.size();
    uint8_t* const outEnd = out + rawSize;
    const uint8_t* p = payload;
    const uint8_t* const end = payload + payloadSize;
    // 0 means no distance yet; an instruction that reuses it too early fails the distance check
    // below.
    uint64_t previousDistance = 0;

    for (;;) {
        if (p >= end)
            damaged("an LZVN block ends without its end-of-stream instruction");
        const uint8_t op = *p;
        uint64_t literals = 0;
        uint64_t matchLength = 0;
        uint64_t distance = 0;
        // Each case checks that its own bytes are present, reads them, and leaves `p` on the
        // literals that follow.
        switch (lzvnOps[op]) {
        case LzvnOp::smallDistance:
            if (end - p < 2)
                damaged("an LZVN instruction runs past its payload");
            // For the bytes 0x49 0x10 this gives 0x49 >> 6 = 1 literal, a match of 1 + 3 = 4 bytes
            // and a distance of 0x110 = 272.
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            distance = (uint64_t(op & 7) << 8) | p[1];
            p += 2;
            break;
        case LzvnOp::mediumDistance: {
            if (end - p < 3)
                damaged("an LZVN instruction runs past its payload");
            // The match length is split: its high three bits are in the opcode and its low two in
            // the word. Opcode 0xAA with word 0x0105 gives 1 literal, a match of (8 | 1) + 3 = 12
            // and a distance of 261 >> 2 = 65.
            const uint16_t word = load16(p + 1);
            literals = (op >> 3) & 3;
            matchLength = ((uint64_t(op & 7) << 2) | (word & 3)) + 3;
            distance = word >> 2;
            p += 3;
            break;
        }
        case LzvnOp::largeDistance:
            if (end - p < 3)
                damaged("an LZVN instruction runs past its payload");
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            distance = load16(p + 1);
            p += 3;
            break;
        case LzvnOp::previousDistance:
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            distance = previousDistance;
            p += 1;
            break;
        case LzvnOp::smallLiteral:
            // Between 1 and 15 here, as 0xE0 is the large form, which starts at 16 and reaches
            // 271.
            literals = op & 15;
            p += 1;
            break;
        case LzvnOp::largeLiteral:
            if (end - p < 2)
                damaged("an LZVN instruction runs past its payload");
            literals = uint64_t(p[1]) + 16;
            p += 2;
            break;
        case LzvnOp::smallMatch:
            // No minimum of 3 is added here, unlike in the instructions that carry literals as
            // well.
            matchLength = op & 15;
            distance = previousDistance;
            p += 1;
            break;
        case LzvnOp::largeMatch:
            if (end - p < 2)
                damaged("an LZVN instruction runs past its payload");
            matchLength = uint64_t(p[1]) + 16;
            distance = previousDistance;
            p += 2;
            break;
        case LzvnOp::endOfStream:
            // The opcode and seven more bytes must close the payload; the values of those seven
            // are not looked at.
            if (end - p != 8)
                damaged("an LZVN end-of-stream instruction is not the last 8 bytes of its payload");
            if (out != outEnd)
                damaged("an LZVN block produced fewer bytes than its raw size");
            // Counted only now, when the block has produced exactly its raw size.
            output.grow(rawSize);
            return;
        case LzvnOp::nop:
            p += 1;
            // Goes on with the next instruction of the outer loop, as there is nothing to copy.
            continue;
        case LzvnOp::undefined:
            damaged("an undefined LZVN opcode");
        }

        if (literals > 0) {
            if (uint64_t(end - p) < literals)
                damaged("LZVN literals run past their payload");
            if (uint64_t(outEnd - out) < literals)
                damaged("an LZVN block produces more bytes than its raw size");
            // An exact copy, not copyLiterals(): the source is the input itself, which has no
            // slack to read into.
            std::memcpy(out, p, literals);
            out += literals;
            p += literals;
        }
        if (matchLength > 0) {
            // Tested after the literals are written, because the match may reach back into them.
            if (distance == 0 || distance > uint64_t(out - outBase))
                damaged("an LZVN match reaches before the start of the output");
            if (uint64_t(outEnd - out) < matchLength)
                damaged("an LZVN block produces more bytes than its raw size");
            copyMatch(out, distance, matchLength);
            out += matchLength;
            const LzvnOp kind = lzvnOps[op];
            // These two kinds took their distance from previousDistance, so there is nothing new
            // to remember.
            if (kind != LzvnOp::smallMatch && kind != LzvnOp::largeMatch)
                previousDistance = distance;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// LZFSE blocks

/// The fields of a version 1 or version 2 block header.
struct BlockHeader {
    // In bytes. The literal payload follows the header directly, and the L, M, D payload follows
    // that.
    uint64_t headerSize = 0;
    uint32_t rawSize = 0;
    uint32_t literalCount = 0;
    uint32_t matchCount = 0;
    uint32_t literalPayloadSize = 0;
    uint32_t lmdPayloadSize = 0;
    // Tails are zero or negative: minus the number of unused high bits in the stream's last byte.
    int literalTail = 0;
    int lmdTail = 0;
    // Four decoders take turns on the literals, each with its own starting state.
    std::array<uint16_t, 4> literalStates {};
    uint16_t lState = 0;
    uint16_t mState = 0;
    uint16_t dState = 0;
    std::array<uint16_t, frequencyCount> frequencies {}; // L, M, D, literal
};

// The caller has checked that a whole version 1 header is present. All fields sit at fixed
// offsets, and the frequencies are plain 16-bit values.
BlockHeader readVersion1Header(const uint8_t* p)
{
    BlockHeader h;
    h.headerSize = version1HeaderSize;
    h.rawSize = load32(p + 4);
    h.literalCount = load32(p + 12);
    h.matchCount = load32(p + 16);
    h.literalPayloadSize = load32(p + 20);
    h.lmdPayloadSize = load32(p + 24);
    const int32_t literalTail = int32_t(load32(p + 28));
    const int32_t lmdTail = int32_t(load32(p + 40));
    // A tail of -8 says the whole last byte is padding: odd, but what version 1 streams are allowed.
    if (literalTail < -8 || literalTail > 0 || lmdTail < -8 || lmdTail > 0)
        damaged("a bit stream's tail is out of range");
    h.literalTail = literalTail;
    h.lmdTail = lmdTail;
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = load16(p + 32 + 2 * i);
    h.lState = load16(p + 44);
    h.mState = load16(p + 46);
    h.dState = load16(p + 48);
    for (int i = 0; i < frequencyCount; ++i)
        h.frequencies[i] = load16(p + 50 + 2 * i);
    return h;
}

/// Reads the coded frequency tables of a version 2 header: 360 variable-length codes, lowest bit first.
void readFrequencyTables(const uint8_t* table, uint64_t tableBytes, BlockHeader& h)
{
    uint64_t accumulator = 0;
    int accumulated = 0;
    uint64_t next = 0;
    uint64_t consumedBits = 0;
    for (int i = 0; i < frequencyCount; ++i) {
        // Stops above 56 bits, since one more byte would no longer fit the 64-bit word.
        while (accumulated <= 56 && next < tableBytes) {
            accumulator |= uint64_t(table[next++]) << accumulated;
            accumulated += 8;
        }
        // 14 bits is the longest code. Bits beyond the table read as zero here and are caught by
        // the length check below.
        const uint32_t bits = uint32_t(accumulator & 0x3FFF);
        int length;
        uint32_t value;
        // The low bits tell the code's length: 0 gives values 0 to 1, 01 gives 2 to 3, 011 gives 4
        // to 7, 0111 gives 8 to 23 and 1111 gives 24 to 1047. The bits 01011, for instance, are a
        // 5-bit code with value 4 + 1 = 5.
        if ((bits & 1) == 0) {
            length = 2;
            value = (bits >> 1) & 1;
        } else if ((bits & 3) == 1) {
            length = 3;
            value = 2 + ((bits >> 2) & 1);
        } else if ((bits & 7) == 3) {
            length = 5;
            value = 4 + ((bits >> 3) & 3);
        } else if ((bits & 15) == 7) {
            length = 8;
            value = 8 + ((bits >> 4) & 15);
        } else {
            length = 14;
            value = 24 + ((bits >> 4) & 1023);
        }
        if (length > accumulated)
            damaged("a frequency code runs past its table");
        accumulator >>= length;
        accumulated -= length;
        consumedBits += uint64_t(length);
        h.frequencies[i] = uint16_t(value);
    }
    // Only padding within the last byte is allowed: 725 bits of codes must take exactly 91 bytes.
    if ((consumedBits + 7) / 8 != tableBytes)
        damaged("a frequency table holds bytes after its last code");
}

// Unpacks the three 64-bit words that hold the counts, sizes and states. The caller has checked
// only that the fixed fields are present, since the full header size is itself one of them.
BlockHeader readVersion2Header(const uint8_t* p, uint64_t available)
{
    BlockHeader h;
    h.rawSize = load32(p + 4);
    const uint64_t a = load64(p + 8);
    const uint64_t b = load64(p + 16);
    const uint64_t c = load64(p + 24);
    h.literalCount = uint32_t(a & 0xFFFFF);
    h.literalPayloadSize = uint32_t((a >> 20) & 0xFFFFF);
    h.matchCount = uint32_t((a >> 40) & 0xFFFFF);
    // Stored as 0 to 7 and shifted to -7 to 0, so a stored 5 means two unused bits.
    h.literalTail = int((a >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = uint16_t((b >> (10 * i)) & 0x3FF);
    h.lmdPayloadSize = uint32_t((b >> 40) & 0xFFFFF);
    h.lmdTail = int((b >> 60) & 7) - 7;
    h.headerSize = uint32_t(c);
    h.lState = uint16_t((c >> 32) & 0x3FF);
    h.mState = uint16_t((c >> 42) & 0x3FF);
    h.dState = uint16_t((c >> 52) & 0x3FF);
    // Comes before the subtraction below, which would wrap for a smaller size.
    if (h.headerSize < version2FixedHeaderSize)
        damaged("a block header is shorter than its fixed fields");
    if (h.headerSize > available)
        truncated("the input ends inside a block header");
    // A header of exactly 32 bytes carries no tables: every frequency is 0.
    if (h.headerSize > version2FixedHeaderSize)
        readFrequencyTables(p + version2FixedHeaderSize, h.headerSize - version2FixedHeaderSize, h);
    return h;
}

// One decoding step: emit `symbol`, then go to state `base` plus the next `bits` bits of the
// stream.
struct LiteralEntry {
    uint8_t bits;
    uint8_t symbol;
    uint16_t base;
};

// Like LiteralEntry, but the symbol stands for a range of values: the value is valueBase plus the
// extra bits, and the next state is `base` plus the remaining bits.
struct ValueEntry {
    uint8_t totalBits; // state bits and extra bits, read at once
    uint8_t extraBits;
    uint16_t base;
    uint32_t valueBase;
};

/// Fills one decoding entry per state; false when the frequencies leave states without an entry.
template <typename Set>
bool buildTable(int stateBits, const uint16_t* frequencies, int symbols, Set&& set)
{
    // Each symbol gets as many consecutive states as its frequency, and its states' targets
    // together cover the whole table. With 8 states, f = 3 and k = 2, j0 is 1: the first state
    // reads 2 bits and leads to 4..7, the other two read 1 bit and lead to 0..1 and 2..3. The
    // caller must have checked that the frequencies sum to at most `states`, or `set` would be
    // called past the table.
    const uint32_t states = uint32_t(1) << stateBits;
    uint32_t state = 0;
    for (int s = 0; s < symbols; ++s) {
        const uint32_t f = frequencies[s];
        if (f == 0)
            continue;
        const int k = stateBitsFor(stateBits, f);
        const uint32_t j0 = ((2 * states) >> k) - f;
        for (uint32_t j = 0; j < f; ++j, ++state) {
            if (j < j0)
                set(state, s, k, ((f + j) << k) - states);
            else
                set(state, s, k - 1, (j - j0) << (k - 1));
        }
    }
    return state == states;
}

// Adds each symbol's extra bits to its state bits, so that the decoding loop needs one read per
// value instead of two.
bool buildValueTable(int stateBits, const uint16_t* frequencies, int symbols, const uint8_t* extraBits,
    const uint32_t* valueBase, ValueEntry* table)
{
    return buildTable(stateBits, frequencies, symbols, [&](uint32_t state, int symbol, int bits, uint32_t base) {
        table[state] = ValueEntry { uint8_t(bits + extraBits[symbol]), extraBits[symbol], uint16_t(base),
            valueBase[symbol] };
    });
}

/// A bit stream written forwards and read backwards: reads start at the last payload byte's highest used bit.
/// Bits are held in the low `m_count` bits of a 64-bit word. Bytes before the payload's start read as zeros and are
/// counted, so a stream that reads more bits than it holds is caught at its end without ever reading outside it.
class BackwardBits {
public:
    /// `begin` lies at least 8 bytes after the start of the input (every payload follows a longer header), so
    /// whole-word loads that end inside the payload stay inside the input.
    BackwardBits(const uint8_t* begin, uint64_t size, int tail)
        : m_begin(begin)
        , m_position(begin + size)
    {
        // Without a tail only 7 bytes are loaded, as a full 64 bits would make the shift below
        // undefined. With a tail of -3, 8 bytes are loaded and 61 bits count.
        const int startBytes = tail != 0 ? 8 : 7;
        load(startBytes);
        // Replaces the count that pushByte() may have built up; the phantom bits it noted stay.
        m_count = tail != 0 ? 64 + tail : 56;
        if ((m_accumulator >> m_count) != 0)
            damaged("a bit stream's padding bits are not zero");
    }

    /// Tops the word up to at least 56 bits.
    inline void refill()
    {
        // Fills to between 56 and 63 bits, never 64: a count of 40 takes 2 bytes and ends at 56.
        // Callers may read at most 56 bits before the next refill.
        const int bytes = (63 - m_count) >> 3;
        if (bytes == 0)
            return;
        if (m_position - m_begin >= bytes) {
            m_position -= bytes;
            const int bits = bytes * 8;
            // The word ends where the unread bytes end, so its top `bits` bits are the new ones.
            // It may begin before the payload, in the bytes the constructor's comment speaks of.
            const uint64_t word = load64(m_position + bytes - 8);
            m_accumulator = (m_accumulator << bits) | (word >> (64 - bits));
            m_count += bits;
        } else {
            // Near the start of the payload bytes are taken singly, so that missing ones can be
            // counted as phantom.
            for (int i = 0; i < bytes; ++i)
                pushByte();
        }
    }

    // Takes the highest held bits and clears them: with 10110 held, reading 2 bits returns 10 and
    // leaves 110. Reading 0 bits returns 0. The end of the stream is not checked here; overran()
    // tells afterwards.
    inline uint32_t read(int bits)
    {
        m_count -= bits;
        const uint64_t value = m_accumulator >> m_count;
        m_accumulator ^= value << m_count;
        return uint32_t(value);
    }

    /// True when more bits were read than the stream holds.
    bool overran() const { return m_count < m_phantomBits; }

private:
    void load(int bytes)
    {
        if (m_position - m_begin >= 8) {
            const uint64_t word = load64(m_position - 8);
            m_position -= bytes;
            // For 7 bytes the word's lowest byte is shifted out, as it stays unread for the next
            // refill.
            m_accumulator = bytes == 8 ? word : word >> (64 - 8 * bytes);
        } else {
            for (int i = 0; i < bytes; ++i)
                pushByte();
        }
    }

    void pushByte()
    {
        uint8_t byte = 0;
        if (m_position > m_begin)
            byte = *--m_position;
        else
            m_phantomBits += 8;
        m_accumulator = (m_accumulator << 8) | byte;
        m_count += 8;
    }

    const uint8_t* m_begin;
    // Just past the last byte not yet loaded; it moves down towards m_begin.
    const uint8_t* m_position;
    uint64_t m_accumulator = 0;
    int m_count = 0;
    // Phantom bits are loaded last and so lie lowest. With 16 of them and only 10 bits left, 6
    // phantom bits have been read.
    int m_phantomBits = 0;
};

// Applies to both header versions and must run before the tables are indexed or memory is
// reserved.
void checkHeader(const BlockHeader& h)
{
    // The shared literal buffer is sized for this limit, so a larger count would write past it.
    if (h.literalCount > maximumLiteralsPerBlock)
        damaged("a block holds more literals than a block may");
    if (h.matchCount > maximumMatchesPerBlock)
        damaged("a block holds more matches than a block may");
    // The states index the decoding tables directly.
    for (uint16_t state : h.literalStates) {
        if (state >= (1u << literalStateBits))
            damaged("a literal state is out of range");
    }
    if (h.lState >= (1u << lStateBits) || h.mState >= (1u << mStateBits) || h.dState >= (1u << dStateBits))
        damaged("an L, M or D state is out of range");
    // Checked before anything is reserved for the block: the triples can use each literal once and copy at most
    // 2359 bytes each.
    if (uint64_t(h.rawSize) > uint64_t(h.literalCount) + uint64_t(h.matchCount) * maximumM)
        damaged("a block's raw size is more than its literals and matches can produce");
}

// Decodes one version 1 or 2 block: first all its literals into the shared buffer, then the
// triples that mix them with matches. The caller has checked that header and payloads are in the
// input.
void decodeLzfseBlock(const uint8_t* block, const BlockHeader& h, Output& output, std::vector<uint8_t>& literals)
{
    checkHeader(h);

    // The four tables lie one after another in a single array, in this order.
    const uint16_t* lFrequencies = h.frequencies.data();
    const uint16_t* mFrequencies = lFrequencies + lSymbols;
    const uint16_t* dFrequencies = mFrequencies + mSymbols;
    const uint16_t* literalFrequencies = dFrequencies + dSymbols;
    auto sum = [](const uint16_t* f, int n) {
        uint32_t total = 0;
        for (int i = 0; i < n; ++i)
            total += f[i];
        return total;
    };
    // buildTable() relies on this to stay inside its table. Sums that are too small are caught
    // there, and only for tables the block really uses.
    if (sum(lFrequencies, lSymbols) > (1u << lStateBits) || sum(mFrequencies, mSymbols) > (1u << mStateBits)
        || sum(dFrequencies, dSymbols) > (1u << dStateBits)
        || sum(literalFrequencies, literalSymbols) > (1u << literalStateBits))
        damaged("a frequency table sums to more than its states");

    // Literals first: they all come before any triple uses them.
    const uint32_t literalCount = h.literalCount;
    if (literalCount > 0) {
        std::array<LiteralEntry, 1 << literalStateBits> table;
        const bool full = buildTable(literalStateBits, literalFrequencies, literalSymbols,
            [&](uint32_t state, int symbol, int bits, uint32_t base) {
                table[state] = LiteralEntry { uint8_t(bits), uint8_t(symbol), uint16_t(base) };
            });
        if (!full)
            damaged("the literal frequencies leave states unused");
        BackwardBits bits(block + h.headerSize, h.literalPayloadSize, h.literalTail);
        uint32_t s0 = h.literalStates[0], s1 = h.literalStates[1], s2 = h.literalStates[2],
                 s3 = h.literalStates[3];
        uint8_t* out = literals.data();
        // Whole groups of four, as the streams are written; padding literals past the count are never used.
        const uint32_t rounded = (literalCount + 3) & ~3u;
        // The four states share one bit stream, so their reads must stay in this order. One refill
        // serves all four.
        for (uint32_t i = 0; i < rounded; i += 4) {
            bits.refill();
            LiteralEntry e = table[s0];
            out[i] = e.symbol;
            s0 = e.base + bits.read(e.bits);
            e = table[s1];
            out[i + 1] = e.symbol;
            s1 = e.base + bits.read(e.bits);
            e = table[s2];
            out[i + 2] = e.symbol;
            s2 = e.base + bits.read(e.bits);
            e = table[s3];
            out[i + 3] = e.symbol;
            s3 = e.base + bits.read(e.bits);
        }
        // One check after the loop is enough, because reads past the stream's start give zeros and
        // touch no memory outside it.
        if (bits.overran())
            damaged("the literal bit stream is shorter than its literals");
    }

    // There is no further reserve() in this block, so these pointers hold until its end.
    uint8_t* const outBase = output.reserve(h.rawSize);
    uint8_t* out = outBase + output.size();
    uint8_t* const blockEnd = out + h.rawSize;
    const uint32_t matchCount = h.matchCount;
    if (matchCount > 0) {
        std::array<ValueEntry, 1 << lStateBits> lTable;
        std::array<ValueEntry, 1 << mStateBits> mTable;
        std::array<ValueEntry, 1 << dStateBits> dTable;
        if (!buildValueTable(lStateBits, lFrequencies, lSymbols, lExtraBits.data(), lBase.data(), lTable.data())
            || !buildValueTable(mStateBits, mFrequencies, mSymbols, mExtraBits.data(), mBase.data(), mTable.data())
            || !buildValueTable(dStateBits, dFrequencies, dSymbols, dExtraBits.data(), dBase.data(), dTable.data()))
            damaged("the L, M or D frequencies leave states unused");

        BackwardBits bits(block + h.headerSize + h.literalPayloadSize, h.lmdPayloadSize, h.lmdTail);
        uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
        const uint8_t* literal = literals.data();
        // Uses the true count, so the padding literals decoded above cannot be consumed.
        const uint8_t* const literalEnd = literal + literalCount;
        uint64_t distance = 0; // none yet: fails the distance check
        for (uint32_t n = 0; n < matchCount; ++n) {
            bits.refill();
            // One read holds the state bits above the extra bits. With 2 extra bits and 10110
            // read, the value is valueBase + 2 and the next state is base + 5. L, M and D must be
            // read in this order.
            const ValueEntry& le = lTable[lState];
            uint32_t x = bits.read(le.totalBits);
            const uint32_t l = le.valueBase + (x & ((1u << le.extraBits) - 1));
            lState = le.base + (x >> le.extraBits);
            const ValueEntry& me = mTable[mState];
            x = bits.read(me.totalBits);
            const uint32_t m = me.valueBase + (x & ((1u << me.extraBits) - 1));
            mState = me.base + (x >> me.extraBits);
            const ValueEntry& de = dTable[dState];
            x = bits.read(de.totalBits);
            const uint32_t d = de.valueBase + (x & ((1u << de.extraBits) - 1));
            dState = de.base + (x >> de.extraBits);

            // A D of 0 means the distance of the triple before is used again.
            if (d != 0)
                distance = d;
            if (l > uint64_t(literalEnd - literal))
                damaged("a triple uses more literals than its block holds");
            // Added in 64 bits so the sum cannot wrap. Passing this keeps both copies within the
            // block, apart from the slack.
            if (uint64_t(l) + m > uint64_t(blockEnd - out))
                damaged("a block produces more bytes than its raw size");
            copyLiterals(out, literal, l);
            out += l;
            literal += l;
            // Tested after the literals are copied, since a match may start inside them.
            if (distance == 0 || distance > uint64_t(out - outBase))
                damaged("a match reaches before the start of the output");
            copyMatch(out, distance, m);
            out += m;
        }
        if (bits.overran())
            damaged("the match bit stream is shorter than its triples");
    }
    // Also rejects a block without matches that announces output: literals reach the output only
    // through triples.
    if (out != blockEnd)
        damaged("a block produces fewer bytes than its raw size");
    output.grow(h.rawSize);
}

/// The sum of the raw sizes the block headers announce, read without decoding anything, so the output is
/// allocated once instead of grown block by block. Damaged headers only make the guess wrong: decoding checks
/// every block again, and the guess is bounded so that a few lying headers cannot reserve much memory.
uint64_t expectedSize(const uint8_t* p, const uint8_t* end)
{
    // An input of 1000 bytes can ask for at most 256000 + 1048576 = 1304576 bytes up front.
    const uint64_t plausible = 256 * uint64_t(end - p) + (uint64_t(1) << 20);
    uint64_t total = 0;
    while (end - p >= 8) {
        const uint32_t magic = load32(p);
        const uint64_t available = uint64_t(end - p);
        uint64_t blockSize;
        if (magic == uncompressedMagic) {
            // Each branch works out the whole block's size so the walk can skip its payload. Every
            // kind needs its fixed header present before fields past the first 8 bytes are read.
            blockSize = uncompressedHeaderSize + load32(p + 4);
        } else if (magic == lzvnMagic && available >= lzvnHeaderSize) {
            blockSize = lzvnHeaderSize + load32(p + 8);
        } else if (magic == version1Magic && available >= version1HeaderSize) {
            blockSize = version1HeaderSize + uint64_t(load32(p + 20)) + load32(p + 24);
        } else if (magic == version2Magic && available >= version2FixedHeaderSize
            && load32(p + 24) >= version2FixedHeaderSize) {
            // The same packed fields that readVersion2Header() takes as the two payload sizes.
            blockSize = uint64_t(load32(p + 24)) + ((load64(p + 8) >> 20) & 0xFFFFF)
                + ((load64(p + 16) >> 40) & 0xFFFFF);
        } else {
            // Reached at the end-of-stream block, an unknown magic or a header that is cut short;
            // what was summed so far is the guess.
            break;
        }
        if (blockSize > available)
            break;
        // Each block kind counted here keeps its raw size at offset 4.
        total += load32(p + 4);
        p += blockSize;
    }
    return std::min(total, plausible);
}

} // namespace

QByteArray lzfseDecode(QByteArrayView stream, qsizetype outputLimit)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
    const uint8_t* const end = p + stream.size();
    // A negative limit counts as 0, which still lets an empty stream decode.
    Output output(uint64_t(std::max<qsizetype>(outputLimit, 0)), expectedSize(p, end));
    // Reused by every decode of the thread: a block's literals are decoded whole before its triples use them.
    thread_local std::vector<uint8_t> literals(maximumLiteralsPerBlock + slack);

    for (;;) {
        // Each round starts on a block's magic with `p` at or before `end`, because a block's size
        // is checked against `available` before `p` moves past it.
        const uint64_t available = uint64_t(end - p);
        if (available < 4)
            truncated("the input ends before the end-of-stream block");
        const uint32_t magic = load32(p);
        switch (magic) {
        case endOfStreamMagic:
            return output.take();
        case uncompressedMagic: {
            if (available < uncompressedHeaderSize)
                truncated("the input ends inside a block header");
            const uint64_t size = load32(p + 4);
            // Subtracting from `available` is fine here, as the header check above rules out
            // wrapping.
            if (available - uncompressedHeaderSize < size)
                truncated("the input ends inside an uncompressed block");
            // reserve() does not change size(), so the order in which the two calls run does not
            // matter.
            uint8_t* out = output.reserve(size) + output.size();
            std::memcpy(out, p + uncompressedHeaderSize, size);
            output.grow(size);
            p += uncompressedHeaderSize + size;
            break;
        }
        case lzvnMagic: {
            if (available < lzvnHeaderSize)
                truncated("the input ends inside a block header");
            const uint64_t rawSize = load32(p + 4);
            const uint64_t payloadSize = load32(p + 8);
            if (available - lzvnHeaderSize < payloadSize)
                truncated("the input ends inside an LZVN block");
            decodeLzvn(p + lzvnHeaderSize, payloadSize, rawSize, output);
            p += lzvnHeaderSize + payloadSize;
            break;
        }
        case version1Magic:
        case version2Magic: {
            BlockHeader header;
            if (magic == version1Magic) {
                if (available < version1HeaderSize)
                    truncated("the input ends inside a block header");
                header = readVersion1Header(p);
            } else {
                if (available < version2FixedHeaderSize)
                    truncated("the input ends inside a block header");
                header = readVersion2Header(p, available);
            }
            // Summed in 64 bits, as version 1 sizes are full 32-bit values.
            const uint64_t blockSize
                = header.headerSize + uint64_t(header.literalPayloadSize) + uint64_t(header.lmdPayloadSize);
            // Must come before decoding, since BackwardBits starts reading at the end of each
            // payload.
            if (available < blockSize)
                truncated("the input ends inside an LZFSE block");
            decodeLzfseBlock(p, header, output, literals);
            p += blockSize;
            break;
        }
        default:
            damaged("an unknown block magic");
        }
    }
}

} // namespace Compression
