/*
 * Takes H.264 byte streams and decoder configuration records apart, and reads from parameter sets
 * the few values kept here. A stream is cut at its start codes into units, and a unit of the right
 * type is then read bit by bit. Parameter set fields have variable lengths and no offsets, so a
 * field nobody wants must still be read to reach the next one. Configuration records go both ways:
 * reading splits one into head, sets and tail, and writing joins them again.
 */
#include "Platform/Media/FFmpeg/H264ParameterSets.h"

namespace Media::H264 {

namespace {

/// Reads the bits of a unit's payload, emulation prevention bytes taken out; a read past the end fails the whole
/// reading (`ok` turns false and every value reads 0).
class Bits {
public:
    // Starts at byte 1 because byte 0 is the unit's header, not payload. A 3 after two zeros is
    // dropped, so 00 00 03 01 is stored as 00 00 01; the zero count then restarts, as the
    // encoder's did.
    explicit Bits(const QByteArray& unit)
    {
        int zeros = 0;
        for (qsizetype i = 1; i < unit.size(); ++i) {
            const uint8_t byte = uint8_t(unit[i]);
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            m_bytes.append(char(byte));
        }
    }

    bool ok() const { return m_ok; }

    // Most significant bit first. A count of 0 gives 0, which unsignedCode() needs for its
    // shortest code.
    uint32_t bits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | bit();
        return value;
    }

    uint32_t bit()
    {
        if (m_at >= size_t(m_bytes.size()) * 8) {
            m_ok = false;
            return 0;
        }
        const uint32_t value = (uint8_t(m_bytes[qsizetype(m_at / 8)]) >> (7 - m_at % 8)) & 1;
        ++m_at;
        return value;
    }

    /// ue(v)
    uint32_t unsignedCode()
    {
        // The zeros before the first 1 tell how many bits follow it: 00101 has two, then 01,
        // giving 4 - 1 + 1 = 4. More than 31 would overflow the shift. Testing m_ok ends the loop
        // when the data runs out, since a failed read looks like another zero.
        int zeros = 0;
        while (m_ok && bit() == 0)
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        return m_ok ? (uint32_t(1) << zeros) - 1 + bits(zeros) : 0;
    }

    /// se(v)
    int32_t signedCode()
    {
        const uint32_t code = unsignedCode();
        // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return code & 1 ? int32_t((code + 1) / 2) : -int32_t(code / 2);
    }

private:
    QByteArray m_bytes;
    // Counted in bits, not bytes.
    size_t m_at = 0;
    bool m_ok = true;
};

// The list's length in bits depends on its values: once next is 0, the remaining entries have no
// code. A first delta of -8 gives (8 - 8 + 256) % 256 = 0, so that list is a single code.
void skipScalingList(Bits& bits, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && bits.ok(); ++j) {
        if (next != 0)
            next = (last + bits.signedCode() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Profiles whose sequence set carries the chroma, bit depth and scaling fields. A wrong answer
// here would shift every field read after them.
bool hasChromaFormat(int profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

} // namespace

// Units are copied without their start codes. Bytes before the first start code are ignored, and
// data without one gives an empty list.
QList<QByteArray> unitsOfByteStream(const uint8_t* data, size_t size)
{
    QList<QByteArray> units;
    const auto startCode = [&](size_t i) { return i + 3 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; };
    size_t at = 0;
    while (at < size && !startCode(at))
        ++at;
    while (at < size) {
        const size_t begin = at + 3;
        size_t end = begin;
        while (end < size && !startCode(end))
            ++end;
        size_t last = end;
        // A four-byte start code leaves its first zero behind the unit before.
        while (last > begin && end < size && data[last - 1] == 0)
            --last;
        // Two start codes in a row enclose nothing and add no unit.
        if (last > begin)
            units.append(QByteArray(reinterpret_cast<const char*>(data + begin), qsizetype(last - begin)));
        at = end;
    }
    return units;
}

std::optional<SequenceParameters> readSequenceParameters(const QByteArray& unit)
{
    if (unitType(unit) != sequenceSet)
        return std::nullopt;
    Bits bits(unit);
    SequenceParameters sps;
    sps.profile = int(bits.bits(8));
    // Constraint flags, which sit between profile and level.
    bits.bits(8);
    sps.level = int(bits.bits(8));
    sps.id = int(bits.unsignedCode());
    if (hasChromaFormat(sps.profile)) {
        const uint32_t chroma = bits.unsignedCode();
        if (chroma == 3)
            bits.bit();
        bits.unsignedCode();
        bits.unsignedCode();
        bits.bit();
        if (bits.bit()) {
            // Eight lists, or twelve for 4:4:4 chroma; the first six are 4x4 and the others 8x8.
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && bits.ok(); ++i)
                if (bits.bit())
                    skipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    bits.unsignedCode();
    // Other order types have no fields of their own.
    const uint32_t orderType = bits.unsignedCode();
    if (orderType == 0) {
        bits.unsignedCode();
    } else if (orderType == 1) {
        bits.bit();
        bits.signedCode();
        bits.signedCode();
        const uint32_t cycle = bits.unsignedCode();
        for (uint32_t i = 0; i < cycle && bits.ok(); ++i)
            bits.signedCode();
    }
    bits.unsignedCode();
    bits.bit();
    bits.unsignedCode();
    bits.unsignedCode();
    // A stream that may hold interlaced pictures has one more flag.
    if (!bits.bit())
        bits.bit();
    bits.bit();
    if (bits.bit()) {
        for (int i = 0; i < 4; ++i)
            bits.unsignedCode();
    }
    if (bits.bit()) {
        // Aspect ratio 255 means that an explicit width and height follow, 16 bits each.
        if (bits.bit() && bits.bits(8) == 255)
            bits.bits(32);
        if (bits.bit())
            bits.bit();
        if (bits.bit()) {
            bits.bits(4);
            if (bits.bit())
                bits.bits(24);
        }
        if (bits.bit()) {
            bits.unsignedCode();
            bits.unsignedCode();
        }
        if (bits.bit()) {
            const uint32_t unitsInTick = bits.bits(32);
            const uint32_t timeScale = bits.bits(32);
            // A frame lasts two ticks, so a time scale of 60 with 1 unit gives 30. A rate that
            // isn't whole, such as 60000 over 1001, leaves frameRate as it was. The doubling is
            // done in 64 bits so that it can't overflow.
            if (bits.ok() && unitsInTick > 0 && timeScale % (2 * uint64_t(unitsInTick)) == 0)
                sps.frameRate = int(timeScale / (2 * uint64_t(unitsInTick)));
        }
    }
    // One check at the end is enough, because a failed read is never cleared.
    if (!bits.ok())
        return std::nullopt;
    return sps;
}

std::optional<PictureParameters> readPictureParameters(const QByteArray& unit)
{
    if (unitType(unit) != pictureSet)
        return std::nullopt;
    Bits bits(unit);
    PictureParameters pps;
    pps.id = int(bits.unsignedCode());
    pps.sequenceID = int(bits.unsignedCode());
    bits.bit();
    bits.bit();
    if (bits.unsignedCode() != 0)
        return std::nullopt; // slice groups: not what a recorder makes, and not read here
    bits.unsignedCode();
    bits.unsignedCode();
    bits.bit();
    bits.bits(2);
    // Stored as an offset from 26: -3 means 23.
    pps.initialQP = 26 + bits.signedCode();
    if (!bits.ok())
        return std::nullopt;
    return pps;
}

std::optional<DecoderConfiguration> DecoderConfiguration::read(const uint8_t* p, size_t size)
{
    // Seven bytes are the five of the head and the two set counts. Only version 1 records with
    // four-byte unit lengths are accepted.
    if (!p || size < 7 || p[0] != 1 || (p[4] & 3) != 3)
        return std::nullopt;
    DecoderConfiguration configuration;
    configuration.head = QByteArray(reinterpret_cast<const char*>(p), 5);
    size_t at = 5;
    for (int list = 0; list < 2; ++list) {
        if (at >= size)
            return std::nullopt;
        // The sequence count shares its byte with three reserved bits; the picture count has a
        // whole byte.
        const int count = list == 0 ? (p[at] & 31) : p[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size)
                return std::nullopt;
            const size_t length = size_t(p[at] << 8 | p[at + 1]);
            at += 2;
            if (length == 0 || at + length > size)
                return std::nullopt;
            (list == 0 ? configuration.sequenceSets : configuration.pictureSets)
                .append(QByteArray(reinterpret_cast<const char*>(p + at), qsizetype(length)));
            at += length;
        }
    }
    // Whatever follows the sets is kept unread, so that bytes() can write it back.
    configuration.tail = QByteArray(reinterpret_cast<const char*>(p + at), qsizetype(size - at));
    return configuration;
}

// The counts and lengths must fit their fields: at most 31 sequence sets, 255 picture sets and
// 65535 bytes a set.
QByteArray DecoderConfiguration::bytes() const
{
    QByteArray out = head;
    const auto appendSets = [&out](const QList<QByteArray>& sets) {
        for (const QByteArray& set : sets) {
            out.append(char(set.size() >> 8));
            out.append(char(set.size()));
            out.append(set);
        }
    };
    out.append(char(0xe0 | (sequenceSets.size() & 31)));
    appendSets(sequenceSets);
    out.append(char(pictureSets.size()));
    appendSets(pictureSets);
    out.append(tail);
    return out;
}

} // namespace Media::H264
