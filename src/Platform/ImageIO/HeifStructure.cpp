#include "Platform/ImageIO/HeifStructure.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <limits>

namespace ImageIO {

namespace {

/// A byte range of the file.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

/// Big-endian reads inside a span; a read past its end sets `failed` and gives 0.
class Reader {
public:
    Reader(const QByteArray& bytes, Span span)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_at(span.begin)
        , m_end(span.end)
    {
    }

    quint64 read(int count)
    {
        if (count < 0 || count > 8 || m_end - m_at < count) {
            failed = true;
            m_at = m_end;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | m_data[m_at++];
        return value;
    }
    void skip(qsizetype count)
    {
        if (count < 0 || m_end - m_at < count) {
            failed = true;
            m_at = m_end;
            return;
        }
        m_at += count;
    }
    qsizetype at() const { return m_at; }
    bool atEnd() const { return m_at >= m_end; }

    bool failed = false;

private:
    const uchar* m_data;
    qsizetype m_at;
    qsizetype m_end;
};

/// width × height, saturated where it would not fit.
qint64 area(quint64 width, quint64 height)
{
    constexpr quint64 side = quint64(1) << 31;
    if (width >= side || height >= side)
        return std::numeric_limits<qint64>::max();
    return qint64(width * height);
}

struct Box {
    QByteArray type;
    Span payload;
};

/// The boxes one after another inside `span`; none when one of them does not fit.
std::optional<QList<Box>> boxes(const QByteArray& bytes, Span span)
{
    QList<Box> found;
    qsizetype at = span.begin;
    while (at < span.end) {
        Reader reader(bytes, { at, span.end });
        quint64 size = reader.read(4);
        const QByteArray type = bytes.mid(reader.at(), 4);
        reader.skip(4);
        if (size == 1)
            size = reader.read(8);
        else if (size == 0)
            size = quint64(span.end - at);
        if (reader.failed || size < quint64(reader.at() - at) || size > quint64(span.end - at))
            return std::nullopt;
        found.append({ type, { reader.at(), at + qsizetype(size) } });
        at += qsizetype(size);
    }
    return found;
}

std::optional<Box> child(const QList<Box>& list, const char* type)
{
    for (const Box& box : list)
        if (box.type == type)
            return box;
    return std::nullopt;
}

/// An exp-Golomb and fixed-width bit reader over a NAL unit's payload with its emulation prevention bytes removed.
class BitReader {
public:
    explicit BitReader(const QByteArray& nal)
    {
        // Only the first fields are read: the picture size comes early in a sequence parameter set.
        const qsizetype length = std::min<qsizetype>(nal.size(), 512);
        int zeros = 0;
        for (qsizetype i = 2; i < length; ++i) {
            const uchar byte = uchar(nal[i]);
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            m_rbsp.append(char(byte));
        }
    }

    quint64 bits(int count)
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit >= m_rbsp.size() * 8) {
                failed = true;
                return 0;
            }
            value = (value << 1) | ((uchar(m_rbsp[m_bit / 8]) >> (7 - m_bit % 8)) & 1);
            ++m_bit;
        }
        return value;
    }
    quint64 unsignedGolomb()
    {
        int zeros = 0;
        while (!failed && bits(1) == 0) {
            if (++zeros > 31) {
                failed = true;
                return 0;
            }
        }
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }

    bool failed = false;

private:
    QByteArray m_rbsp;
    qsizetype m_bit = 0;
};

constexpr int spsType = 33;

/// The pixels of the coded pictures an HEVC sequence parameter set declares, less one largest coding block (64
/// pixels) along each side: an encoder pads a picture to whole blocks, so a 40 × 30 image may be coded as 64 × 64.
std::optional<qint64> spsPixels(const QByteArray& nal)
{
    BitReader reader(nal);
    reader.bits(4); // video parameter set id
    const int subLayers = int(reader.bits(3));
    reader.bits(1);
    reader.bits(96); // the general profile, tier and level
    QList<std::pair<bool, bool>> present;
    for (int i = 0; i < subLayers; ++i) {
        const bool profile = reader.bits(1);
        const bool level = reader.bits(1);
        present.append({ profile, level });
    }
    if (subLayers > 0)
        reader.bits(2 * (8 - subLayers));
    for (const auto& [profile, level] : present)
        reader.bits((profile ? 88 : 0) + (level ? 8 : 0));
    reader.unsignedGolomb(); // sequence parameter set id
    const quint64 chroma = reader.unsignedGolomb();
    if (chroma == 3)
        reader.bits(1);
    const quint64 width = reader.unsignedGolomb();
    const quint64 height = reader.unsignedGolomb();
    if (reader.failed)
        return std::nullopt;
    constexpr quint64 largestBlock = 64;
    return area(width > largestBlock ? width - largestBlock : 0, height > largestBlock ? height - largestBlock : 0);
}

/// The sequence parameter sets of an HEVC decoder configuration ("hvcC").
std::optional<qint64> configurationPixels(const QByteArray& bytes, Span span)
{
    Reader reader(bytes, span);
    reader.skip(22);
    const int arrays = int(reader.read(1));
    qint64 largest = 0;
    for (int i = 0; i < arrays && !reader.failed; ++i) {
        const int type = int(reader.read(1) & 0x3F);
        const int units = int(reader.read(2));
        for (int u = 0; u < units && !reader.failed; ++u) {
            const qsizetype length = qsizetype(reader.read(2));
            const qsizetype start = reader.at();
            reader.skip(length);
            if (reader.failed || type != spsType)
                continue;
            const auto pixels = spsPixels(bytes.mid(start, length));
            if (!pixels)
                return std::nullopt;
            largest = std::max(largest, *pixels);
        }
    }
    if (reader.failed)
        return std::nullopt;
    return largest;
}

/// The sequence parameter sets carried in an HEVC image's own data, NAL units each behind a four-byte length as the
/// decoder takes them.
std::optional<qint64> inBandPixels(const QByteArray& data)
{
    qint64 largest = 0;
    Reader reader(data, { 0, data.size() });
    while (!reader.atEnd()) {
        const qsizetype length = qsizetype(reader.read(4));
        const qsizetype start = reader.at();
        reader.skip(length);
        if (reader.failed || length < 2)
            break; // The decoder stops here too.
        if (((uchar(data[start]) >> 1) & 0x3F) != spsType)
            continue;
        const auto pixels = spsPixels(data.mid(start, length));
        if (!pixels)
            return std::nullopt;
        largest = std::max(largest, *pixels);
    }
    return largest;
}

struct Location {
    int construction = 0;
    QList<Span> extents;
};

/// Item locations ("iloc"), by item id.
std::optional<QHash<quint32, Location>> locations(const QByteArray& bytes, Span span, qsizetype fileSize)
{
    Reader reader(bytes, span);
    const int version = int(reader.read(1));
    reader.skip(3);
    const quint64 sizes = reader.read(1);
    const int offsetSize = int(sizes >> 4);
    const int lengthSize = int(sizes & 0xF);
    const quint64 more = reader.read(1);
    const int baseOffsetSize = int(more >> 4);
    const int indexSize = version == 1 || version == 2 ? int(more & 0xF) : 0;
    const quint64 count = reader.read(version < 2 ? 2 : 4);
    QHash<quint32, Location> found;
    for (quint64 i = 0; i < count && !reader.failed; ++i) {
        const auto id = quint32(reader.read(version < 2 ? 2 : 4));
        Location location;
        if (version == 1 || version == 2)
            location.construction = int(reader.read(2) & 0xF);
        reader.skip(2); // data reference index
        const quint64 base = reader.read(baseOffsetSize);
        const quint64 extents = reader.read(2);
        for (quint64 e = 0; e < extents && !reader.failed; ++e) {
            reader.read(indexSize);
            const quint64 offset = base + reader.read(offsetSize);
            quint64 length = reader.read(lengthSize);
            if (length == 0 && location.construction == 0 && offset <= quint64(fileSize))
                length = quint64(fileSize) - offset;
            if (offset > quint64(fileSize) || length > quint64(fileSize))
                return std::nullopt;
            location.extents.append({ qsizetype(offset), qsizetype(offset + length) });
        }
        found.insert(id, location);
    }
    if (reader.failed)
        return std::nullopt;
    return found;
}

/// An item's data, its extents joined; none when they lie outside the file or its "idat", or when all items read
/// so far add up to more than `budget` bytes (extents may name the same bytes over and over).
std::optional<QByteArray> itemData(const QByteArray& bytes, const Location& location, Span idat, qsizetype& budget)
{
    QByteArray data;
    for (const Span& extent : location.extents) {
        Span source = extent;
        if (location.construction == 1) {
            source = { idat.begin + extent.begin, idat.begin + extent.end };
            if (source.end > idat.end)
                return std::nullopt;
        } else if (location.construction != 0 || source.end > bytes.size()) {
            return std::nullopt;
        }
        budget -= source.end - source.begin;
        if (budget < 0)
            return std::nullopt;
        data.append(bytes.constData() + source.begin, source.end - source.begin);
    }
    return data;
}

/// The canvas of a grid or overlay item: width and height after `skip` bytes, 32 bits wide when the flags say so.
std::optional<qint64> canvasPixels(const QByteArray& data, int skip)
{
    Reader reader(data, { 0, data.size() });
    reader.skip(1);
    const int size = reader.read(1) & 1 ? 4 : 2;
    reader.skip(skip);
    const quint64 width = reader.read(size);
    const quint64 height = reader.read(size);
    if (reader.failed)
        return std::nullopt;
    return area(width, height);
}

/// Item types ("iinf"), by item id.
std::optional<QHash<quint32, QByteArray>> itemTypes(const QByteArray& bytes, Span span)
{
    Reader reader(bytes, span);
    const int version = int(reader.read(1));
    reader.skip(3);
    reader.read(version == 0 ? 2 : 4);
    if (reader.failed)
        return std::nullopt;
    const auto entries = boxes(bytes, { reader.at(), span.end });
    if (!entries)
        return std::nullopt;
    QHash<quint32, QByteArray> types;
    for (const Box& entry : *entries) {
        if (entry.type != "infe")
            continue;
        Reader infe(bytes, entry.payload);
        const int entryVersion = int(infe.read(1));
        infe.skip(3);
        if (entryVersion < 2)
            continue;
        const auto id = quint32(infe.read(entryVersion == 2 ? 2 : 4));
        infe.skip(2);
        const QByteArray type = bytes.mid(infe.at(), 4);
        infe.skip(4);
        if (infe.failed)
            return std::nullopt;
        types.insert(id, type);
    }
    return types;
}

} // namespace

std::optional<qint64> heifLargestImagePixels(const QByteArray& bytes)
{
    const auto top = boxes(bytes, { 0, bytes.size() });
    const auto meta = top ? child(*top, "meta") : std::nullopt;
    if (!meta || meta->payload.end - meta->payload.begin < 4)
        return std::nullopt;
    const auto parts = boxes(bytes, { meta->payload.begin + 4, meta->payload.end });
    if (!parts)
        return std::nullopt;
    qint64 largest = 0;
    const auto take = [&largest](std::optional<qint64> pixels) {
        if (pixels)
            largest = std::max(largest, *pixels);
        return pixels.has_value();
    };

    if (const auto properties = child(*parts, "iprp")) {
        const auto inside = boxes(bytes, properties->payload);
        const auto container = inside ? child(*inside, "ipco") : std::nullopt;
        const auto list = container ? boxes(bytes, container->payload) : std::nullopt;
        if (!inside || !list)
            return std::nullopt;
        for (const Box& property : *list) {
            if (property.type == "hvcC" && !take(configurationPixels(bytes, property.payload)))
                return std::nullopt;
        }
    }

    const auto info = child(*parts, "iinf");
    const auto where = child(*parts, "iloc");
    const auto types = info ? itemTypes(bytes, info->payload) : std::nullopt;
    const auto located = where ? locations(bytes, where->payload, bytes.size()) : std::nullopt;
    if (!types || !located)
        return std::nullopt;
    const Span idat = child(*parts, "idat").value_or(Box {}).payload;
    qsizetype budget = 4 * bytes.size();
    // Image codings other than HEVC are not read: libheif would size their pictures from headers not checked here.
    static const QList<QByteArray> otherCodings
        = { "av01", "avc1", "hvt1", "j2k1", "jpeg", "mski", "unci", "vvc1", "evc1" };
    for (auto item = types->cbegin(); item != types->cend(); ++item) {
        const QByteArray& type = item.value();
        if (otherCodings.contains(type))
            return std::nullopt;
        if (type != "hvc1" && type != "grid" && type != "iovl")
            continue;
        const auto location = located->constFind(item.key());
        if (location == located->cend())
            continue; // No data: the decoder fails on it.
        const auto data = itemData(bytes, *location, idat, budget);
        if (!data)
            return std::nullopt;
        // A grid's canvas follows two bytes of rows and columns; an overlay's, four 16-bit fill values.
        const auto pixels = type == "hvc1" ? inBandPixels(*data) : canvasPixels(*data, type == "grid" ? 2 : 8);
        if (!take(pixels))
            return std::nullopt;
    }
    return largest;
}

} // namespace ImageIO
