#include "Platform/Compression/Lzfse.h"

#include "Platform/Compression/LzfseFormat.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Compression {

namespace {

using namespace LzfseFormat;

// The match finder's tuning. These values make our streams byte for byte the ones the format's own encoder
// writes for the same data (except where an uncompressed block is smaller), which keeps our output as small as
// what other programs expect of LZFSE.
constexpr int hashBits = 14;
constexpr int bucketEntries = 4;
constexpr int32_t emptyPosition = -4 * int32_t(maximumD);
constexpr int32_t goodMatchLength = 40;
constexpr int32_t forwardLengthCap = 100 * int32_t(maximumM);
constexpr int32_t literalBacklog = 8 * int32_t(maximumL);
constexpr size_t blockTripleCapacity = maximumMatchesPerBlock;
constexpr size_t blockLiteralCapacity = maximumLiteralsPerBlock;

// Positions are 32-bit; larger inputs are encoded as independent slices of this size.
constexpr qsizetype sliceSize = qsizetype(1) << 30;

struct alignas(32) Bucket {
    std::array<int32_t, bucketEntries> position;
    std::array<uint32_t, bucketEntries> value;
};

/// Puts (position, value) in front of a bucket, dropping its oldest entry. Runs for every input position, also
/// inside matches already written, so it stays a few vector instructions.
inline void push(Bucket& bucket, int32_t position, uint32_t value)
{
#if defined(__SSE2__)
    const __m128i positions = _mm_load_si128(reinterpret_cast<const __m128i*>(bucket.position.data()));
    const __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(bucket.value.data()));
    _mm_store_si128(reinterpret_cast<__m128i*>(bucket.position.data()),
        _mm_or_si128(_mm_slli_si128(positions, 4), _mm_cvtsi32_si128(position)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bucket.value.data()),
        _mm_or_si128(_mm_slli_si128(values, 4), _mm_cvtsi32_si128(int(value))));
#else
    bucket.position = { position, bucket.position[0], bucket.position[1], bucket.position[2] };
    bucket.value = { value, bucket.value[0], bucket.value[1], bucket.value[2] };
#endif
}

/// push(), also returning which of the old entries held `value` (bit k for entry k) and the old positions.
inline unsigned pushAndMatch(Bucket& bucket, int32_t position, uint32_t value, Bucket& old)
{
#if defined(__SSE2__)
    const __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(bucket.value.data()));
    _mm_store_si128(reinterpret_cast<__m128i*>(old.position.data()),
        _mm_load_si128(reinterpret_cast<const __m128i*>(bucket.position.data())));
    push(bucket, position, value);
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(values, _mm_set1_epi32(int(value))))));
#else
    old = bucket;
    push(bucket, position, value);
    unsigned matching = 0;
    for (int k = 0; k < bucketEntries; ++k)
        matching |= unsigned(old.value[k] == value) << k;
    return matching;
#endif
}

struct Triple {
    uint32_t l;
    uint32_t m;
    uint32_t d;
};

struct Match {
    int32_t start = 0;
    int32_t reference = 0;
    int32_t length = 0;
};

inline uint32_t hashOf(uint32_t fourBytes)
{
    return (fourBytes * 2654435761u) >> (32 - hashBits);
}

inline int lSymbol(uint32_t l)
{
    if (l < 16)
        return int(l);
    return l < 20 ? 16 : l < 28 ? 17 : l < 60 ? 18 : 19;
}

inline int mSymbol(uint32_t m)
{
    if (m < 16)
        return int(m);
    return m < 24 ? 16 : m < 56 ? 17 : m < 312 ? 18 : 19;
}

inline int dSymbol(uint32_t d)
{
    // Each group of four symbols from 4 on covers [4 * 2^e - 4, 8 * 2^e - 4) with e extra bits.
    const uint32_t shifted = d + 4;
    const int e = highestBit(shifted) - 2;
    return 4 * e + int(shifted >> e) - 4;
}

/// Scales counts to frequencies that sum exactly to 2^stateBits; every symbol that occurs keeps at least 1.
void normalize(const uint32_t* counts, int symbols, int stateBits, uint16_t* frequencies)
{
    const int32_t states = int32_t(1) << stateBits;
    uint32_t total = 0;
    for (int s = 0; s < symbols; ++s)
        total += counts[s];
    const uint32_t step = total == 0 ? 0 : uint32_t((uint64_t(1) << 31) / total);
    const int shift = 30 - stateBits;
    int32_t remaining = states;
    int32_t largest = 0;
    int largestSymbol = 0;
    for (int s = 0; s < symbols; ++s) {
        int32_t f = int32_t((((counts[s] * step) >> shift) + 1) >> 1);
        if (f == 0 && counts[s] > 0)
            f = 1;
        frequencies[s] = uint16_t(f);
        remaining -= f;
        if (f > largest) {
            largest = f;
            largestSymbol = s;
        }
    }
    if (-remaining < largest / 4) {
        frequencies[largestSymbol] = uint16_t(frequencies[largestSymbol] + remaining);
        return;
    }
    // Rounding up gave too many states: take them back from every symbol, the large ones first.
    int32_t over = -remaining;
    for (int shiftDown = 3; shiftDown >= 0 && over > 0; --shiftDown) {
        for (int s = 0; s < symbols && over > 0; ++s) {
            if (frequencies[s] <= 1)
                continue;
            const int32_t take = std::min((int32_t(frequencies[s]) - 1) >> shiftDown, over);
            frequencies[s] = uint16_t(frequencies[s] - take);
            over -= take;
        }
    }
}

struct EncoderEntry {
    int32_t threshold = 0;
    int32_t highBase = 0;
    int32_t lowBase = 0;
    int32_t k = 0;
};

void buildEncoderTable(int stateBits, const uint16_t* frequencies, int symbols, EncoderEntry* table)
{
    const int32_t states = int32_t(1) << stateBits;
    int32_t cumulative = 0;
    for (int s = 0; s < symbols; ++s) {
        const int32_t f = frequencies[s];
        if (f == 0)
            continue;
        const int k = stateBitsFor(stateBits, uint32_t(f));
        table[s] = EncoderEntry { (f << k) - states, cumulative - f + (states >> k),
            cumulative - f + ((2 * states) >> k), k };
        cumulative += f;
    }
}

/// Appends bit values lowest bit first; the decoder reads them back from the end.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out)
        : m_out(out)
        , m_position(out)
    {
    }

    inline void write(uint32_t value, int bits)
    {
        m_accumulator |= uint64_t(value) << m_count;
        m_count += bits;
    }

    /// Moves whole bytes out; called after at most 56 bits were written. Writes 8 bytes at a time, so the buffer
    /// keeps 8 bytes of room after the last one.
    inline void flush()
    {
        store64(m_position, m_accumulator);
        const int bytes = m_count >> 3;
        m_position += bytes;
        m_accumulator = bytes == 8 ? 0 : m_accumulator >> (8 * bytes);
        m_count &= 7;
    }

    /// Writes the last partial byte; returns the tail value: minus the number of padding bits.
    int finish()
    {
        flush();
        if (m_count == 0)
            return 0;
        *m_position++ = uint8_t(m_accumulator);
        return m_count - 8;
    }

    size_t size() const { return size_t(m_position - m_out); }

private:
    uint8_t* m_out;
    uint8_t* m_position;
    uint64_t m_accumulator = 0;
    int m_count = 0;
};

inline void encodeSymbol(uint32_t& state, const EncoderEntry& e, BitWriter& bits)
{
    const int32_t x = int32_t(state);
    if (x >= e.threshold) {
        bits.write(uint32_t(x) & ((1u << e.k) - 1), e.k);
        state = uint32_t(e.highBase + (x >> e.k));
    } else {
        bits.write(uint32_t(x) & ((1u << (e.k - 1)) - 1), e.k - 1);
        state = uint32_t(e.lowBase + (x >> (e.k - 1)));
    }
}

/// Writes a frequency as its variable-length code.
inline void writeFrequencyCode(uint32_t value, uint64_t& accumulator, int& count, std::vector<uint8_t>& out)
{
    uint32_t code;
    int length;
    if (value < 2) {
        code = value << 1;
        length = 2;
    } else if (value < 4) {
        code = 1 | ((value - 2) << 2);
        length = 3;
    } else if (value < 8) {
        code = 3 | ((value - 4) << 3);
        length = 5;
    } else if (value < 24) {
        code = 7 | ((value - 8) << 4);
        length = 8;
    } else {
        code = 15 | ((value - 24) << 4);
        length = 14;
    }
    accumulator |= uint64_t(code) << count;
    count += length;
    while (count >= 8) {
        out.push_back(uint8_t(accumulator));
        accumulator >>= 8;
        count -= 8;
    }
}

/// The match finder's table, kept by each thread between encodes: a fresh one is 512 KB to allocate and fill for
/// every record, however short. An encode leaves the table empty again by clearing just the buckets its positions
/// could have touched.
class MatchTable {
public:
    static MatchTable& forThisThread()
    {
        thread_local MatchTable table;
        return table;
    }

    Bucket* buckets() { return m_buckets.data(); }

    void clearAfter(const uint8_t* source, int32_t size)
    {
        if (size > int32_t(m_buckets.size())) {
            std::fill(m_buckets.begin(), m_buckets.end(), empty());
            return;
        }
        for (int32_t i = 0; i + 8 < size; ++i)
            m_buckets[hashOf(load32(source + i))] = empty();
    }

private:
    MatchTable()
        : m_buckets(size_t(1) << hashBits, empty())
    {
    }

    static Bucket empty()
    {
        Bucket bucket;
        bucket.position.fill(emptyPosition);
        bucket.value.fill(0);
        return bucket;
    }

    std::vector<Bucket> m_buckets;
};

class Encoder {
public:
    Encoder(const uint8_t* source, int32_t size, QByteArray& out)
        : m_source(source)
        , m_size(size)
        , m_out(out)
        , m_table(MatchTable::forThisThread())
    {
    }

    ~Encoder() { m_table.clearAfter(m_source, m_size); }

    void run();

private:
    void skipMatchedPositions(int32_t& i);
    void emitMatch(const Match& match);
    void emitLiterals(int32_t end) { emitMatch(Match { end, end - 1, 0 }); }
    void writeBlock();
    void writeCompressedBlock(uint32_t rawSize);

    const uint8_t* m_source;
    int32_t m_size;
    QByteArray& m_out;
    MatchTable& m_table;
    int32_t m_literalStart = 0;
    int32_t m_blockStart = 0;
    Match m_lastMatch;
    std::vector<Triple> m_triples;
    std::vector<uint8_t> m_literals;
    std::vector<Triple> m_pendingTriples;
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_tableBytes;
};

void Encoder::run()
{
    const uint8_t* const src = m_source;
    const int32_t n = m_size;
    Match pending;
    bool hasPending = false;
    Bucket* const table = m_table.buckets();
    for (int32_t i = 0; i + 8 < n; ++i) {
        if (i < m_literalStart) {
            skipMatchedPositions(i);
            if (i + 8 >= n)
                break;
        }
        const uint32_t value = load32(src + i);
        Bucket old;
        unsigned matching = pushAndMatch(table[hashOf(value)], i, value, old);

        int32_t bestLength = 0;
        int32_t bestReference = 0;
        for (; matching != 0; matching &= matching - 1) {
            const int32_t reference = old.position[__builtin_ctz(matching)];
            if (reference + int32_t(maximumD) < i)
                continue;
            // Never covers the last input bytes: the comparison stops 8 bytes before the end.
            const int32_t limit = n - i - 8;
            int32_t length = 4;
            while (length < limit) {
                const uint64_t difference = load64(src + reference + length) ^ load64(src + i + length);
                if (difference == 0) {
                    length += 8;
                } else {
                    length += __builtin_ctzll(difference) >> 3;
                    break;
                }
            }
            if (length > bestLength) {
                bestLength = length;
                bestReference = reference;
            }
        }

        if (bestLength == 0) {
            // Long runs of literals go out 315 bytes at a time, so a block never waits on an unbounded backlog.
            if (i - m_literalStart > literalBacklog) {
                if (hasPending) {
                    emitMatch(pending);
                    hasPending = false;
                } else {
                    emitLiterals(m_literalStart + int32_t(maximumL));
                }
            }
            continue;
        }

        Match found { i, bestReference, std::min(bestLength, forwardLengthCap) };
        while (found.start > m_literalStart && found.reference > 0
            && src[found.start - 1] == src[found.reference - 1]) {
            --found.start;
            --found.reference;
            ++found.length;
        }
        if (found.length >= goodMatchLength) {
            emitMatch(found);
            hasPending = false;
        } else if (!hasPending) {
            pending = found;
            hasPending = true;
        } else if (pending.start + pending.length <= found.start) {
            emitMatch(pending);
            pending = found;
        } else {
            emitMatch(found.length > pending.length ? found : pending);
            hasPending = false;
        }
    }
    if (hasPending)
        emitMatch(pending);
    if (m_literalStart < n)
        emitLiterals(n);
    writeBlock();
}

void Encoder::skipMatchedPositions(int32_t& i)
{
    // Inside a match already written only the table learns the positions; nothing searches it until the match
    // ends. A bucket's content is then its last four pushes, so a push followed by four more to the same bucket
    // before the match ends can be left out. That is every push of a stretch that repeats itself with a period p,
    // except those of its last 4p positions: each bucket the stretch touches gets four pushes or more there.
    const uint8_t* const src = m_source;
    const int32_t skipEnd = std::min(m_literalStart, m_size - 8);
    Bucket* const table = m_table.buckets();
    // The match itself repeats with its distance.
    const int32_t matchStart = std::max(i, m_lastMatch.start);
    const int64_t matchRepeatsUntil = int64_t(m_lastMatch.start) + m_lastMatch.length - 3
        - 4 * int64_t(m_lastMatch.start - m_lastMatch.reference);
    while (i < skipEnd) {
        if (i >= matchStart && i < matchRepeatsUntil) {
            i = int32_t(std::min<int64_t>(matchRepeatsUntil, skipEnd));
            if (i == skipEnd)
                break;
        }
        // Runs of one colour, or of one 1, 2 or 4-byte pattern, repeat with a period of 4.
        if (i + 12 <= m_size && load64(src + i + 4) == load64(src + i)) {
            const int32_t limit = std::min(skipEnd + 3, m_size);
            int32_t k = i + 12;
            while (k + 8 <= limit && load64(src + k) == load64(src + k - 4))
                k += 8;
            while (k < limit && src[k] == src[k - 4])
                ++k;
            const int32_t repeatsUntil = k - 3 - 16;
            if (repeatsUntil > i)
                i = repeatsUntil;
        }
        const uint32_t value = load32(src + i);
        push(table[hashOf(value)], i, value);
        ++i;
    }
}

void Encoder::emitMatch(const Match& match)
{
    m_lastMatch = match;
    uint32_t l = uint32_t(match.start - m_literalStart);
    uint32_t m = uint32_t(match.length);
    const uint32_t d = uint32_t(match.start - match.reference);
    m_pendingTriples.clear();
    uint32_t literalTotal = l;
    while (l > maximumL) {
        m_pendingTriples.push_back({ maximumL, 0, 1 });
        l -= maximumL;
    }
    while (m > maximumM) {
        m_pendingTriples.push_back({ l, maximumM, d });
        l = 0;
        m -= maximumM;
    }
    if (l > 0 || m > 0)
        m_pendingTriples.push_back({ l, m, d });

    // A match goes whole into one block: when any of its triples would not fit, the block is written first.
    if (m_triples.size() + m_pendingTriples.size() + 8 > blockTripleCapacity
        || m_literals.size() + literalTotal + 16 > blockLiteralCapacity)
        writeBlock();
    for (const Triple& t : m_pendingTriples) {
        const uint8_t* from = m_source + m_literalStart;
        m_literals.insert(m_literals.end(), from, from + t.l);
        m_triples.push_back(t);
        m_literalStart += int32_t(t.l + t.m);
    }
}

void Encoder::writeBlock()
{
    if (m_triples.empty() && m_literals.empty())
        return;
    const uint32_t rawSize = uint32_t(m_literalStart - m_blockStart);
    const qsizetype before = m_out.size();
    writeCompressedBlock(rawSize);
    if (m_out.size() - before > qsizetype(uncompressedHeaderSize) + rawSize) {
        // Data that does not compress is cheaper stored as it is.
        m_out.resize(before + qsizetype(uncompressedHeaderSize));
        uint8_t* header = reinterpret_cast<uint8_t*>(m_out.data()) + before;
        store32(header, uncompressedMagic);
        store32(header + 4, rawSize);
        m_out.append(reinterpret_cast<const char*>(m_source + m_blockStart), rawSize);
    }
    m_triples.clear();
    m_literals.clear();
    m_blockStart = m_literalStart;
}

void Encoder::writeCompressedBlock(uint32_t rawSize)
{
    while (m_literals.size() % 4 != 0)
        m_literals.push_back(0);

    // A distance equal to the one before it in the block is written as 0.
    uint32_t previous = 0;
    for (Triple& t : m_triples) {
        if (t.d == previous) {
            t.d = 0;
        } else {
            previous = t.d;
        }
    }

    std::array<uint32_t, lSymbols> lCounts {};
    std::array<uint32_t, mSymbols> mCounts {};
    std::array<uint32_t, dSymbols> dCounts {};
    std::array<uint32_t, literalSymbols> literalCounts {};
    for (const Triple& t : m_triples) {
        ++lCounts[lSymbol(t.l)];
        ++mCounts[mSymbol(t.m)];
        ++dCounts[dSymbol(t.d)];
    }
    for (uint8_t byte : m_literals)
        ++literalCounts[byte];

    std::array<uint16_t, frequencyCount> frequencies {};
    uint16_t* lFrequencies = frequencies.data();
    uint16_t* mFrequencies = lFrequencies + lSymbols;
    uint16_t* dFrequencies = mFrequencies + mSymbols;
    uint16_t* literalFrequencies = dFrequencies + dSymbols;
    normalize(lCounts.data(), lSymbols, lStateBits, lFrequencies);
    normalize(mCounts.data(), mSymbols, mStateBits, mFrequencies);
    normalize(dCounts.data(), dSymbols, dStateBits, dFrequencies);
    normalize(literalCounts.data(), literalSymbols, literalStateBits, literalFrequencies);

    m_tableBytes.clear();
    uint64_t accumulator = 0;
    int count = 0;
    for (uint16_t f : frequencies)
        writeFrequencyCode(f, accumulator, count, m_tableBytes);
    if (count > 0)
        m_tableBytes.push_back(uint8_t(accumulator));

    std::array<EncoderEntry, lSymbols> lTable {};
    std::array<EncoderEntry, mSymbols> mTable {};
    std::array<EncoderEntry, dSymbols> dTable {};
    std::array<EncoderEntry, literalSymbols> literalTable {};
    buildEncoderTable(lStateBits, lFrequencies, lSymbols, lTable.data());
    buildEncoderTable(mStateBits, mFrequencies, mSymbols, mTable.data());
    buildEncoderTable(dStateBits, dFrequencies, dSymbols, dTable.data());
    buildEncoderTable(literalStateBits, literalFrequencies, literalSymbols, literalTable.data());

    // Both payloads go into one scratch buffer: literals first, then 8 zero bytes and the triples.
    const size_t literalRoom = m_literals.size() * 10 / 8 + 16;
    const size_t lmdRoom = 8 + m_triples.size() * 7 + 16;
    m_scratch.resize(literalRoom + lmdRoom);

    // Coded from the last symbol to the first: the decoder reads the stream backwards.
    BitWriter literalBits(m_scratch.data());
    std::array<uint32_t, 4> literalStates {};
    const uint8_t* literals = m_literals.data();
    for (size_t group = m_literals.size() / 4; group-- > 0;) {
        const uint8_t* g = literals + 4 * group;
        encodeSymbol(literalStates[3], literalTable[g[3]], literalBits);
        encodeSymbol(literalStates[2], literalTable[g[2]], literalBits);
        encodeSymbol(literalStates[1], literalTable[g[1]], literalBits);
        encodeSymbol(literalStates[0], literalTable[g[0]], literalBits);
        literalBits.flush();
    }
    const int literalTail = literalBits.finish();
    const size_t literalPayloadSize = literalBits.size();

    // The 8 zero bytes in front keep the decoder's whole-word loads inside the payload.
    uint8_t* lmd = m_scratch.data() + literalPayloadSize;
    std::memset(lmd, 0, 8);
    BitWriter lmdBits(lmd + 8);
    uint32_t lState = 0, mState = 0, dState = 0;
    for (size_t i = m_triples.size(); i-- > 0;) {
        const Triple& t = m_triples[i];
        const int ds = dSymbol(t.d);
        lmdBits.write(t.d - dBase[ds], dExtraBits[ds]);
        encodeSymbol(dState, dTable[ds], lmdBits);
        const int ms = mSymbol(t.m);
        lmdBits.write(t.m - mBase[ms], mExtraBits[ms]);
        encodeSymbol(mState, mTable[ms], lmdBits);
        const int ls = lSymbol(t.l);
        lmdBits.write(t.l - lBase[ls], lExtraBits[ls]);
        encodeSymbol(lState, lTable[ls], lmdBits);
        lmdBits.flush();
    }
    const int lmdTail = lmdBits.finish();
    const size_t lmdPayloadSize = 8 + lmdBits.size();

    const uint64_t headerSize = version2FixedHeaderSize + m_tableBytes.size();
    const uint64_t wordA = uint64_t(m_literals.size()) | (uint64_t(literalPayloadSize) << 20)
        | (uint64_t(m_triples.size()) << 40) | (uint64_t(literalTail + 7) << 60);
    const uint64_t wordB = uint64_t(literalStates[0]) | (uint64_t(literalStates[1]) << 10)
        | (uint64_t(literalStates[2]) << 20) | (uint64_t(literalStates[3]) << 30) | (uint64_t(lmdPayloadSize) << 40)
        | (uint64_t(lmdTail + 7) << 60);
    const uint64_t wordC = headerSize | (uint64_t(lState) << 32) | (uint64_t(mState) << 42) | (uint64_t(dState) << 52);

    const qsizetype at = m_out.size();
    m_out.resize(at + qsizetype(headerSize + literalPayloadSize + lmdPayloadSize));
    uint8_t* out = reinterpret_cast<uint8_t*>(m_out.data()) + at;
    store32(out, version2Magic);
    store32(out + 4, rawSize);
    store64(out + 8, wordA);
    store64(out + 16, wordB);
    store64(out + 24, wordC);
    std::memcpy(out + version2FixedHeaderSize, m_tableBytes.data(), m_tableBytes.size());
    std::memcpy(out + headerSize, m_scratch.data(), literalPayloadSize + lmdPayloadSize);
}

} // namespace

QByteArray lzfseEncode(QByteArrayView data)
{
    QByteArray out;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(data.data());
    for (qsizetype at = 0; at < data.size(); at += sliceSize) {
        const int32_t size = int32_t(std::min(sliceSize, data.size() - at));
        Encoder(source + at, size, out).run();
    }
    const qsizetype end = out.size();
    out.resize(end + 4);
    store32(reinterpret_cast<uint8_t*>(out.data()) + end, endOfStreamMagic);
    return out;
}

} // namespace Compression
