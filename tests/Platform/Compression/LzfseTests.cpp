/*
 * Checks the LZFSE encoder and decoder against stored pairs of original and compressed files, and
 * against streams built or altered in place. The anonymous helpers load fixtures, generate
 * repeatable data and read or patch header fields, and the tests share no changing state. Good
 * streams must give back their exact bytes, while bad ones go through a helper that turns the
 * thrown error into its kind, so a test can tell truncated, damaged and too large apart. The
 * patching tests rely on field offsets within the block headers, so they must follow the stream
 * layout exactly.
 */
#include "Platform/Compression/Lzfse.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using Compression::LzfseError;
using Compression::lzfseDecode;
using Compression::lzfseEncode;

namespace {

// At 2^40 bytes this is above even the largest size a 32-bit raw size field can claim, so a bad
// size has to be caught by the decoder's other checks and not by the limit.
constexpr qsizetype noLimit = qsizetype(1) << 40;

// A file that cannot be opened marks the test as failed but does not stop it: the read then gives
// an empty array and the caller carries on with that.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/lzfse/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// Each name stands for two files, the original as .bin and its compressed stream as .lzfse.
const QStringList vectorNames = { QStringLiteral("tiny"), QStringLiteral("json-small"), QStringLiteral("json-mid"),
    QStringLiteral("text-200k"), QStringLiteral("rgba-screen"), QStringLiteral("zeros-300k"),
    QStringLiteral("random-64k") };

// The generator is seeded with a fixed number, so the same size and seed give the same bytes on
// each run and a failure can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

/// Text-like data with a limited alphabet and repeats: compresses, but not to nothing.
QByteArray wordySample(qsizetype size, quint32 seed)
{
    static const char* words[] = { "clipboard ", "history ", "entry ", "sealed ", "record ", "key ", "{\"id\":",
        "\"kind\":\"text\",", "0123 ", "\n" };
    QRandomGenerator generator(seed);
    QByteArray bytes;
    // Whole words are appended until the size is reached or passed, and the cut afterwards may
    // split the last word. That is how a request for 4095 bytes gives exactly 4095.
    while (bytes.size() < size)
        bytes.append(words[generator.bounded(10)]);
    bytes.truncate(size);
    return bytes;
}

// Decodes a stream that is expected to fail and gives back the kind of the error. The output is
// dropped, and an exception of another type passes through to the test framework.
LzfseError::Kind failureOf(const QByteArray& stream, qsizetype limit = noLimit)
{
    try {
        lzfseDecode(stream, limit);
    } catch (const LzfseError& error) {
        return error.kind();
    }
    // Reached when nothing was thrown. The recorded failure is what counts here: the returned kind
    // merely satisfies the signature, and a case that expects damaged would otherwise pass.
    ADD_FAILURE() << "the stream decoded";
    return LzfseError::Kind::damaged;
}

// Overwrites four bytes in the host's byte order, which matches the stream on a little-endian
// machine. The caller must keep at + 4 within the array. Asking for data() detaches a shared
// array, so patching a copy leaves the original fixture as it was.
void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Copies the bytes out instead of casting the pointer, because a header can start at an offset
// that is not aligned for the type.
quint32 get32(const QByteArray& bytes, qsizetype at)
{
    quint32 value;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

quint64 get64(const QByteArray& bytes, qsizetype at)
{
    quint64 value;
    std::memcpy(&value, bytes.constData() + at, 8);
    return value;
}

} // namespace

TEST(Lzfse, EveryVectorDecodesToItsOriginal)
{
    for (const QString& name : vectorNames) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = fixture(name + QStringLiteral(".bin"));
        EXPECT_EQ(lzfseDecode(fixture(name + QStringLiteral(".lzfse")), noLimit), original);
    }
}

// This ties the encoder to exact output, so a change in how it picks matches or splits blocks
// fails here even if the result still decodes.
TEST(Lzfse, EncoderWritesTheVectorsCompressedStreamsByteForByte)
{
    // Where the vector's stream holds compressed blocks smaller than the data, ours is the same stream.
    for (const QString& name : { QStringLiteral("tiny"), QStringLiteral("json-mid"), QStringLiteral("text-200k"),
             QStringLiteral("rgba-screen"), QStringLiteral("zeros-300k") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(lzfseEncode(fixture(name + QStringLiteral(".bin"))), fixture(name + QStringLiteral(".lzfse")));
    }
}

TEST(Lzfse, EncodedDataDecodesBack)
{
    // One differing byte in the middle splits the run, so the encoder has to end a very long
    // match, emit the new byte and pick up the run again.
    QByteArray run(1'000'000, 'a');
    run[500'000] = 'b';
    // The sizes sit on both sides of points where the encoder's behaviour can change: 8 and 9
    // bytes, 4095 and 4096 bytes, and inputs that need more than one block. The seeds differ so
    // that the generated samples are not prefixes of one another.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        { "one byte", QByteArray(1, 'x') },
        { "eight bytes", QByteArrayLiteral("abcdabcd") },
        { "nine bytes", QByteArrayLiteral("abcdabcda") },
        { "json-small", fixture(QStringLiteral("json-small.bin")) },
        { "just under the LZVN size", wordySample(4095, 1) },
        { "at the LZVN size", wordySample(4096, 2) },
        { "literals past one block", randomBytes(40'000, 3) + wordySample(90'000, 4) },
        { "matches past one block", wordySample(2'000'000, 5) },
        { "a long run", run },
        { "incompressible", fixture(QStringLiteral("random-64k.bin")) },
        { "a run after incompressible data", randomBytes(70'000, 6) + QByteArray(70'000, '\0') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = lzfseEncode(c.data);
        // The limit equals the original size, so this also checks that output which exactly fills
        // the limit is accepted.
        EXPECT_EQ(lzfseDecode(stream, c.data.size()), c.data);
    }
}

TEST(Lzfse, EmptyDataIsTheEndMarkerAlone)
{
    EXPECT_EQ(lzfseEncode(QByteArray()), QByteArrayLiteral("bvx$"));
    // A limit of zero is enough, since the end marker produces no output.
    EXPECT_EQ(lzfseDecode(QByteArrayLiteral("bvx$"), 0), QByteArray());
}

TEST(Lzfse, IncompressibleDataIsStoredInUncompressedBlocks)
{
    const QByteArray data = fixture(QStringLiteral("random-64k.bin"));
    const QByteArray stream = lzfseEncode(data);
    // Blocks end at 40,000 literals: two blocks, each stored as it is behind its 8-byte header.
    EXPECT_EQ(stream.size(), data.size() + 2 * 8 + 4);
    EXPECT_EQ(stream.left(4), "bvx-");
    // The second header starts after the first one's 8 bytes and its raw data, whose length is
    // stored at offset 4. With 40,000 bytes in the first block that is offset 40,008.
    EXPECT_EQ(stream.mid(8 + get32(stream, 4), 4), "bvx-");
}

// The decoder has to stop at the end marker and not treat what follows as another block, whose
// unknown magic would count as damage.
TEST(Lzfse, BytesAfterTheEndMarkerAreIgnored)
{
    const QByteArray stream = fixture(QStringLiteral("json-mid.lzfse")) + QByteArrayLiteral("trailing bytes");
    EXPECT_EQ(lzfseDecode(stream, noLimit), fixture(QStringLiteral("json-mid.bin")));
}

TEST(Lzfse, LzvnInstructionsDecode)
{
    // Literals with a match, a match at the previous distance, a literal, a no-op and the end instruction.
    const QByteArray stream = QByteArray::fromHex(
        "6276786e 0a000000 11000000  c803616263 f2 e158 0e 0600000000000000  62767824");
    EXPECT_EQ(lzfseDecode(stream, noLimit), QByteArrayLiteral("abcabcabcX"));
}

TEST(Lzfse, VersionOneBlocksDecodeLikeVersionTwo)
{
    // Rewrites each version 2 block header of our own stream in the plain version 1 layout, payloads unchanged.
    const QByteArray original = fixture(QStringLiteral("text-200k.bin"));
    const QByteArray v2 = lzfseEncode(original);
    QByteArray v1;
    qsizetype at = 0;
    // Walks the stream block by block and stops at the first magic that is not version 2. The
    // check after the loop makes sure this was the end marker, so a block of another kind cannot
    // be dropped unnoticed.
    while (v2.mid(at, 4) == "bvx2") {
        // Version 2 packs its fixed fields into three 64-bit words. Counts and payload sizes take
        // 20 bits, coder states 10 bits and the final bit counts 3 bits; the low half of the third
        // word is the header size, frequency table included.
        const quint64 a = get64(v2, at + 8), b = get64(v2, at + 16), c = get64(v2, at + 24);
        const quint32 headerSize = quint32(c);
        const quint32 literalPayload = quint32((a >> 20) & 0xFFFFF), lmdPayload = quint32((b >> 40) & 0xFFFFF);
        // The 360 frequencies, read back from their variable-length codes.
        QList<quint16> frequencies;
        quint64 bitPosition = 0;
        // Collects count bits, lowest first, from the table that follows the 32 fixed bytes. Bits
        // beyond the header read as zero, so looking 14 bits ahead near the end of the table does
        // not pick up payload.
        auto bitsAt = [&](quint64 position, int count) {
            quint32 value = 0;
            for (int i = 0; i < count; ++i) {
                const quint64 bit = position + quint64(i);
                const quint64 byte = quint64(at) + 32 + bit / 8;
                if (byte < quint64(at) + headerSize && (quint8(v2[qsizetype(byte)]) >> (bit % 8)) & 1)
                    value |= 1u << i;
            }
            return value;
        };
        while (frequencies.size() < 360) {
            // Looks at 14 bits, the longest code, and lets the low bits decide how many are used.
            // With 0x27 in the low byte, the low four bits are 7, so the value is 8 + 2 = 10 and
            // the position moves by 8.
            const quint32 bits = bitsAt(bitPosition, 14);
            if ((bits & 1) == 0) {
                frequencies.append(quint16((bits >> 1) & 1));
                bitPosition += 2;
            } else if ((bits & 3) == 1) {
                frequencies.append(quint16(2 + ((bits >> 2) & 1)));
                bitPosition += 3;
            } else if ((bits & 7) == 3) {
                frequencies.append(quint16(4 + ((bits >> 3) & 3)));
                bitPosition += 5;
            } else if ((bits & 15) == 7) {
                frequencies.append(quint16(8 + ((bits >> 4) & 15)));
                bitPosition += 8;
            } else {
                // Four set low bits mark the longest code, whose 10 value bits cover 24 to 1047.
                // The shorter codes cover 0 to 23 without overlap.
                frequencies.append(quint16(24 + ((bits >> 4) & 1023)));
                bitPosition += 14;
            }
        }
        // The frequencies start at offset 50 and take 360 * 2 = 720 bytes, which ends at 770. The
        // last two bytes stay zero as padding.
        QByteArray header(772, '\0');
        header.replace(0, 4, "bvx1");
        put32(header, 4, get32(v2, at + 4));
        // Version 1 stores the total payload size as well as its two parts, and the total has to
        // equal their sum.
        put32(header, 8, literalPayload + lmdPayload);
        put32(header, 12, quint32(a & 0xFFFFF));
        put32(header, 16, quint32((a >> 40) & 0xFFFFF));
        put32(header, 20, literalPayload);
        put32(header, 24, lmdPayload);
        // The packed field holds the bit count plus 7, so it stands for -7 to 0. A stored 5
        // becomes -2, and the cast keeps its two's complement bits for the 32-bit field.
        put32(header, 28, quint32(int((a >> 60) & 7) - 7));
        // The four literal states lie 10 bits apart in the second word and are widened to 16 bits
        // each, at offsets 32 to 38.
        for (int i = 0; i < 4; ++i) {
            const quint16 state = quint16((b >> (10 * i)) & 0x3FF);
            std::memcpy(header.data() + 32 + 2 * i, &state, 2);
        }
        put32(header, 40, quint32(int((b >> 60) & 7) - 7));
        // The L, M and D states must keep this order, as they are copied in one go to offsets 44,
        // 46 and 48.
        const quint16 states[3] = { quint16((c >> 32) & 0x3FF), quint16((c >> 42) & 0x3FF),
            quint16((c >> 52) & 0x3FF) };
        std::memcpy(header.data() + 44, states, 6);
        std::memcpy(header.data() + 50, frequencies.constData(), 720);
        v1 += header + v2.mid(at + headerSize, literalPayload + lmdPayload);
        // The step uses the version 2 header size, not the 772 bytes just written, because it
        // moves through the source stream.
        at += headerSize + literalPayload + lmdPayload;
    }
    ASSERT_EQ(v2.mid(at), QByteArrayLiteral("bvx$"));
    EXPECT_EQ(lzfseDecode(v1 + "bvx$", noLimit), original);
}

TEST(Lzfse, StreamsCutShortFailCleanly)
{
    // Every cut of streams holding each block kind, through their headers, tables and payloads.
    for (const QString& name : { QStringLiteral("tiny"), QStringLiteral("json-small"), QStringLiteral("json-mid") }) {
        const QByteArray stream = fixture(name + QStringLiteral(".lzfse"));
        // Lengths run from zero to one byte less than the whole, so the last cut leaves an
        // incomplete end marker. Either error kind is accepted, since it depends on where the cut
        // falls.
        for (qsizetype length = 0; length < stream.size(); ++length) {
            SCOPED_TRACE(name.toStdString() + " cut at " + std::to_string(length));
            try {
                lzfseDecode(stream.left(length), noLimit);
                ADD_FAILURE() << "decoded";
            } catch (const LzfseError&) {
            }
        }
    }
}

TEST(Lzfse, DamagedStreamsFailCleanly)
{
    using Kind = LzfseError::Kind;
    const QByteArray tiny = fixture(QStringLiteral("tiny.lzfse"));
    const QByteArray lzvn = fixture(QStringLiteral("json-small.lzfse"));
    const QByteArray mid = fixture(QStringLiteral("json-mid.lzfse"));
    // The packed words of the first block are kept so that a case can replace one field and leave
    // its neighbours as they were.
    const quint64 midA = get64(mid, 8);
    const quint64 midC = get64(mid, 24);
    const qsizetype midHeader = qsizetype(quint32(midC));
    const int midLmdTail = int((get64(mid, 16) >> 60) & 7) - 7;
    // A negative value gives the number of unused top bits in the last match byte, so -3 means
    // three. At zero the last case would alter coded data and no longer test the padding.
    ASSERT_LT(midLmdTail, 0) << "the padding case needs padding bits";

    const struct {
        const char* name;
        // Each case builds its stream when it is run. The lambdas capture the fixtures by
        // reference and edit their own copy, so the cases do not affect one another and their
        // order is free.
        std::function<QByteArray()> stream;
        Kind kind;
    } cases[] = {
        { "empty input", [] { return QByteArray(); }, Kind::truncated },
        { "an unknown magic", [] { return QByteArrayLiteral("bvx?bvx$"); }, Kind::damaged },
        { "uncompressed size past the input",
            [&] {
                QByteArray s = tiny;
                // With five stored bytes, claiming six swallows the first byte of the end marker.
                // Three bytes are left where a magic needs four, hence truncated.
                put32(s, 4, 6);
                return s;
            },
            Kind::truncated },
        { "uncompressed size short of its bytes",
            [&] {
                QByteArray s = tiny;
                // One data byte is left over and is read as the start of the next magic, which
                // then matches no known block.
                put32(s, 4, 4);
                return s;
            },
            Kind::damaged },
        { "uncompressed size of 4 GB",
            [&] {
                QByteArray s = tiny;
                // The claimed 4,294,967,295 bytes are still under the limit used here, so the
                // decoder must compare the size with the remaining input.
                put32(s, 4, 0xFFFFFFFF);
                return s;
            },
            Kind::truncated },
        { "LZVN raw size one more",
            [&] {
                QByteArray s = lzvn;
                put32(s, 4, get32(lzvn, 4) + 1);
                return s;
            },
            Kind::damaged },
        { "LZVN raw size far more than the payload can make",
            [&] {
                QByteArray s = lzvn;
                // This size is also under the limit, so the expected kind is damaged and not too
                // large.
                put32(s, 4, 0x7FFFFFFF);
                return s;
            },
            Kind::damaged },
        { "LZVN payload size past the input",
            [&] {
                QByteArray s = lzvn;
                // Four more bytes would still fit, because the end marker follows the payload. The
                // fifth goes past the end of the input.
                put32(s, 8, get32(lzvn, 8) + 5);
                return s;
            },
            Kind::truncated },
        { "LZVN match before the start",
            [] { return QByteArray::fromHex("6276786e 04000000 0a000000  0801 0600000000000000  62767824"); },
            Kind::damaged },
        { "LZVN match at the previous distance before any distance",
            [] { return QByteArray::fromHex("6276786e 05000000 0b000000  e161 f4 0600000000000000  62767824"); },
            Kind::damaged },
        { "LZVN undefined opcode",
            [] { return QByteArray::fromHex("6276786e 01000000 09000000  70 0600000000000000  62767824"); },
            Kind::damaged },
        { "LZVN end instruction before the payload's end",
            [] { return QByteArray::fromHex("6276786e 01000000 0c000000  e161 0600000000000000 e161  62767824"); },
            Kind::damaged },
        { "LZVN block producing more than its raw size",
            [] { return QByteArray::fromHex("6276786e 01000000 0b000000  e26162 0600000000000000  62767824"); },
            Kind::damaged },
        { "LZFSE raw size one more",
            [&] {
                QByteArray s = mid;
                put32(s, 4, get32(mid, 4) + 1);
                return s;
            },
            Kind::damaged },
        { "LZFSE raw size one less",
            [&] {
                QByteArray s = mid;
                put32(s, 4, get32(mid, 4) - 1);
                return s;
            },
            Kind::damaged },
        { "LZFSE literal count past the block limit",
            [&] {
                QByteArray s = mid;
                // 40,004 is the next multiple of four after the limit of 40,000. Literals are
                // coded in groups of four, so the count breaks the block limit and not the
                // grouping.
                const quint64 a = (midA & ~quint64(0xFFFFF)) | 40004;
                std::memcpy(s.data() + 8, &a, 8);
                return s;
            },
            Kind::damaged },
        { "LZFSE literal payload size past the input",
            [&] {
                QByteArray s = mid;
                // Setting all 20 bits claims 1,048,575 bytes of literal payload.
                const quint64 a = midA | (quint64(0xFFFFF) << 20);
                std::memcpy(s.data() + 8, &a, 8);
                return s;
            },
            Kind::truncated },
        { "LZFSE header size below its fixed fields",
            [&] {
                QByteArray s = mid;
                // The fixed fields take 32 bytes, so 31 is the first size too small. Writing 32
                // bits here leaves the L, M and D states in the upper half of the word alone.
                put32(s, 24, 31);
                return s;
            },
            Kind::damaged },
        { "LZFSE frequency table one byte longer",
            [&] {
                QByteArray s = mid;
                // The codes themselves are unchanged, so they end before the longer header does,
                // and the first payload byte is counted as part of the table.
                put32(s, 24, quint32(midHeader + 1));
                return s;
            },
            Kind::damaged },
        { "LZFSE tables left out", // all frequencies 0, yet the block has literals and matches
            [&] {
                QByteArray s = mid.left(32) + mid.mid(midHeader);
                // The header size is set to match the removed table, so the payloads are still
                // found in the right place and the empty tables are what is wrong.
                put32(s, 24, 32);
                return s;
            },
            Kind::damaged },
        { "LZFSE frequencies that do not sum to their states",
            [&] {
                QByteArray s = mid;
                // If this is a two-bit code, the flip swaps frequencies 0 and 1 without changing
                // the code's length. The later codes are then read as before and the sum is off by
                // one.
                s[32] = char(quint8(s[32]) ^ 0x02); // the first L frequency's code changes value
                return s;
            },
            Kind::damaged },
        { "LZFSE L state out of range",
            [&] {
                QByteArray s = mid;
                // L has 64 states, numbered 0 to 63, so 64 is the first value out of range. The
                // mask clears the old 10 bits before the new value goes in.
                const quint64 c = (midC & ~(quint64(0x3FF) << 32)) | (quint64(64) << 32);
                std::memcpy(s.data() + 24, &c, 8);
                return s;
            },
            Kind::damaged },
        { "LZFSE matches reaching before the start: a later block alone, whose matches reach into the first",
            [&] {
                const QByteArray text = fixture(QStringLiteral("text-200k.lzfse"));
                const quint64 a = get64(text, 8), b = get64(text, 16);
                // The first block's length is its header plus both payloads. Cutting exactly there
                // keeps the next block intact, so the missing earlier output is the thing that
                // makes it fail.
                const qsizetype firstBlock
                    = qsizetype(quint32(get64(text, 24)) + ((a >> 20) & 0xFFFFF) + ((b >> 40) & 0xFFFFF));
                return text.mid(firstBlock);
            },
            Kind::damaged },
        { "LZFSE padding bits set in the match stream",
            [&] {
                QByteArray s = mid;
                // The last four bytes are the end marker, so the fifth from the end is the last
                // byte of the match payload. Its top bit is padding, as asserted above.
                const qsizetype lastLmdByte = s.size() - 5;
                s[lastLmdByte] = char(quint8(s[lastLmdByte]) | 0x80);
                return s;
            },
            Kind::damaged },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.stream()), c.kind);
    }
}

TEST(Lzfse, OutputPastTheLimitIsItsOwnFailure)
{
    const QByteArray zeros = fixture(QStringLiteral("zeros-300k.lzfse"));
    // The limit is tested from both sides: one byte less than the output is refused, and the exact
    // size is accepted just below. The two smaller streams repeat the refusal for an uncompressed
    // block and an LZVN block.
    EXPECT_EQ(failureOf(zeros, 299'999), LzfseError::Kind::tooLarge);
    EXPECT_EQ(lzfseDecode(zeros, 300'000).size(), 300'000);
    EXPECT_EQ(failureOf(fixture(QStringLiteral("tiny.lzfse")), 4), LzfseError::Kind::tooLarge);
    EXPECT_EQ(failureOf(fixture(QStringLiteral("json-small.lzfse")), 985), LzfseError::Kind::tooLarge);
}
