/*
 * Tests the LZW coder's exact bytes and the GIF writer's files from two sides: the raw blocks read
 * back by a plain parser, and the pictures and delays that Qt and FFmpeg decode. A table of cases
 * supplies the frames; one loop writes them, calls finish, parses the bytes, runs the case's own
 * check and compares both decoders with pictures composited from the same input. Code streams are
 * replayed code by code, so clears and width changes are tested at their exact positions. Random
 * indices come from fixed seeds, so a failing case can be repeated.
 */
#include "GifReading.h"

#include "GIFKit/GIFError.h"
#include "GIFKit/GIFLZW.h"
#include "GIFKit/GIFWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace GifReading;

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

QByteArray bytesOf(const std::vector<std::uint8_t>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size()));
}

const QByteArray loopingHeader(int width, int height)
{
    QByteArray header("GIF89a");
    // Width and height go low byte first: 300 becomes 0x2C, 0x01. The top bit of 0x70 is clear, so
    // no global colour table follows and the frames have to bring their own.
    header += bytesOf({ width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0x70, 0, 0 });
    // The extension that makes viewers loop. Its last sub-block has 3 bytes: a 1 and a 16-bit
    // repeat count, where 0 means forever. The whole takes 3 + 11 + 5 = 19 bytes, the same 19 that
    // parse puts into File::header.
    header += bytesOf({ 0x21, 0xFF, 0x0B }) + QByteArray("NETSCAPE2.0") + bytesOf({ 3, 1, 0, 0, 0 });
    return header;
}

// The arguments of one writeFrame call, kept together so that composite can work out the expected
// picture from the same data. indices run row by row inside the frame's own rectangle, and delay
// is in hundredths of a second.
struct FrameInput {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<GIFColor> palette;
    std::vector<std::uint8_t> indices;
    std::optional<std::uint8_t> transparent;
    int delay = 10;
};

std::vector<GIFColor> writerColours(int count)
{
    std::vector<GIFColor> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({ std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t((i * 37) & 0xFF) });
    return colours;
}

std::vector<std::uint8_t> randomIndices(std::size_t count, int colours, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, colours - 1);
    std::vector<std::uint8_t> indices(count);
    for (auto& index : indices)
        index = std::uint8_t(pick(random));
    return indices;
}

FrameInput fullFrame(int width, int height, std::vector<GIFColor> palette, std::vector<std::uint8_t> indices)
{
    return FrameInput { 0, 0, width, height, std::move(palette), std::move(indices), std::nullopt, 10 };
}

/// What a viewer shows after each frame: frames are left in place and transparent pixels keep what was there.
std::vector<QImage> composite(int width, int height, const std::vector<FrameInput>& frames)
{
    std::vector<QImage> shown;
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(Qt::black);
    for (const FrameInput& frame : frames) {
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                // The frame's width is the stride here, not the screen's: in a 4 × 3 frame at (2,
                // 1), pixel (1, 2) is index 9 and lands on screen pixel (3, 3).
                const std::uint8_t index = frame.indices[std::size_t(y * frame.width + x)];
                if (frame.transparent && index == *frame.transparent)
                    continue;
                const GIFColor c = frame.palette[index];
                screen.setPixel(frame.left + x, frame.top + y, qRgb(c.r, c.g, c.b));
            }
        }
        shown.push_back(screen.copy());
    }
    return shown;
}

struct WriterCase {
    const char* name;
    int width, height;
    std::vector<FrameInput> frames;
    std::function<void(const File&)> check;
    /// The delays both decoders report, when they differ from the ones written.
    std::vector<int> decodedDelays = {};
};

// Clear codes inside the stream come exactly when the decoder's table is full, at 12 bits.
void expectClearsWhenFull(const Frame& frame, int expectedAtLeast)
{
    const std::vector<Code> codes = readCodes(frame.codes, frame.minimumCodeSize);
    const int clear = 1 << frame.minimumCodeSize;
    ASSERT_GE(codes.size(), 3u);
    int inside = 0;
    // Leaves out the opening clear and the last two codes, the closing clear and the end, which
    // come wherever the data stops.
    for (std::size_t i = 1; i + 2 < codes.size(); ++i) {
        const Code& code = codes[i];
        if (code.value == clear) {
            ++inside;
            EXPECT_EQ(code.width, 12) << "code " << i;
            // readCodes notes nextCode before the code takes effect, so 4095 means that entries up
            // to 4094 exist. A data code at that point would show that the clear came too late.
            EXPECT_EQ(code.nextCode, 4095) << "code " << i;
        } else {
            EXPECT_LT(code.nextCode, 4095) << "code " << i;
        }
    }
    EXPECT_GE(inside, expectedAtLeast);
    EXPECT_EQ(codes[codes.size() - 2].value, clear);
    EXPECT_EQ(codes.back().value, clear + 1);
}

/// Prefixes of one 4-colour stream, each as long as needed for the decoder to reach `nextCode` at its closing
/// clear: the code width ends just before, at, or just past 512, 1024 and 2048.
std::vector<FrameInput> framesEndingAtWidthSteps()
{
    const std::vector<std::uint8_t> stream = randomIndices(20000, 4, 7);
    GIFLZW lzw;
    const auto closingNext = [&](std::size_t length) {
        // The second code from the end is the closing clear; its nextCode tells how far the
        // decoder's table had grown when the data ended.
        const std::vector<Code> codes = readCodes(bytesOf(lzw.encode(std::span(stream).first(length), 2)), 2);
        return codes[codes.size() - 2].nextCode;
    };
    std::vector<FrameInput> frames;
    // The largest target comes first, so the first frame is the longest. The writer test takes its
    // width for the whole screen, and the later frames fit inside it.
    for (const int target : { 2049, 2048, 2047, 1025, 1024, 1023, 513, 512, 511 }) {
        // Bisects for the shortest prefix whose closing nextCode reaches the target. This relies
        // on a count that does not fall as the prefix grows; the expectation after the loop
        // confirms that the target was met exactly and not stepped over.
        std::size_t low = 1, high = stream.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (closingNext(middle) < target)
                low = middle + 1;
            else
                high = middle;
        }
        EXPECT_EQ(closingNext(low), target);
        frames.push_back(
            FrameInput { 0, 0, int(low), 1, { { 250, 0, 0 }, { 0, 250, 0 }, { 0, 0, 250 }, { 250, 250, 250 } },
                std::vector<std::uint8_t>(stream.begin(), stream.begin() + std::ptrdiff_t(low)), std::nullopt, 5 });
    }
    return frames;
}

} // namespace

TEST(GIFLZW, CodeBytes)
{
    struct Case {
        std::vector<std::uint8_t> indices;
        int minimumCodeSize;
        QByteArray expected;
    };
    // Codes are packed low bit first. A single index 0 gives 4, 0, 4, 5 at 3 bits: 4 + (4 << 6) +
    // (5 << 9) = 0x0B04, stored as 0x04, 0x0B. An empty image has one clear and the end: 4 + (5 <<
    // 3) = 0x2C.
    const Case cases[] = {
        // clear, 0, 6, 6 at 3 bits, the closing clear at 4 bits (the next string would be 8), end at 3 bits
        { { 0, 0, 0, 0, 0 }, 2, bytesOf({ 0x84, 0x4D, 0x05 }) },
        { {}, 2, bytesOf({ 0x2C }) },
        { { 0 }, 2, bytesOf({ 0x04, 0x0B }) },
    };
    GIFLZW lzw;
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(lzw.encode(c.indices, c.minimumCodeSize)), c.expected);
        // The same coder again: only the generation moves on, the bytes stay the same.
        EXPECT_EQ(bytesOf(lzw.encode(c.indices, c.minimumCodeSize)), c.expected);
    }
}

TEST(GIFLZW, TableRenewedWhenGenerationsRunOut)
{
    const std::vector<std::uint8_t> first = randomIndices(3000, 4, 3);
    const std::vector<std::uint8_t> second = randomIndices(3000, 4, 4);
    const QByteArray expected = bytesOf(GIFLZW().encode(second, 2));
    GIFLZW lzw;
    lzw.encode(first, 2); // leaves strings stamped with generation 1
    lzw.generation = GIFLZW::tableSize - 1;
    // The stamps run out: generation 1 again, and none of the first image's strings may count.
    EXPECT_EQ(bytesOf(lzw.encode(second, 2)), expected);
    EXPECT_EQ(lzw.generation, 1u);
}

TEST(GIFWriter, FramesAsWrittenAndDecoded)
{
    const std::vector<std::uint8_t> random60000 = randomIndices(60000, 256, 11);
    std::vector<FrameInput> widthSteps = framesEndingAtWidthSteps();
    const int widest = widthSteps.front().width;
    const std::vector<WriterCase> cases = {
        { "1x1 one colour", 1, 1, { fullFrame(1, 1, { { 10, 20, 30 } }, { 0 }) },
            [](const File& file) {
                // Minimum code size 2, a sub-block length of 2, two code bytes and the terminator
                // 0. The code bytes are the ones CodeBytes expects for a single index 0.
                EXPECT_EQ(file.frames[0].data, bytesOf({ 0x02, 0x02, 0x04, 0x0B, 0x00 }));
            } },
        { "one colour over a whole frame", 16, 8,
            { fullFrame(16, 8, { { 200, 100, 50 } }, std::vector<std::uint8_t>(128, 0)) },
            [](const File& file) {
                const Frame& frame = file.frames[0];
                // 0x80 flags a local colour table, and size bits 0 mean 2 entries, so the one
                // colour is padded with a black one.
                EXPECT_EQ(frame.fields, 0x80);
                EXPECT_EQ(frame.table, bytesOf({ 200, 100, 50, 0, 0, 0 }));
                EXPECT_EQ(frame.minimumCodeSize, 2);
            } },
        { "3 colours; 256 colours", 16, 16,
            { fullFrame(16, 16, { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } }, randomIndices(256, 3, 1)),
                fullFrame(16, 16, writerColours(256), randomIndices(256, 256, 2)) },
            [](const File& file) {
                // Size bits 1 mean 4 entries, so 3 colours are followed by three zero bytes. Size
                // bits 7 in the second frame mean 256 entries, or 768 bytes.
                EXPECT_EQ(file.frames[0].fields, 0x81);
                EXPECT_EQ(file.frames[0].table, bytesOf({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 }));
                EXPECT_EQ(file.frames[0].minimumCodeSize, 2);
                EXPECT_EQ(file.frames[1].fields, 0x87);
                EXPECT_EQ(file.frames[1].table.size(), 768);
                EXPECT_EQ(file.frames[1].minimumCodeSize, 8);
            } },
        { "code width past 512, 1024 and 2048", widest, 1, widthSteps, [](const File&) {} },
        { "60,000 random indices", 300, 200, { fullFrame(300, 200, writerColours(256), random60000) },
            [](const File& file) {
                const Frame& frame = file.frames[0];
                expectClearsWhenFull(frame, 3);
                for (std::size_t i = 0; i + 1 < frame.subBlocks.size(); ++i)
                    ASSERT_EQ(frame.subBlocks[i], 255);
                EXPECT_LE(frame.subBlocks.back(), 255);
            } },
        { "transparent and unchanged regions", 8, 6,
            { fullFrame(8, 6, { { 255, 0, 0 }, { 0, 0, 255 } }, randomIndices(48, 2, 5)),
                FrameInput { 2, 1, 4, 3, writerColours(6), { 5, 0, 5, 1, 2, 5, 5, 3, 5, 5, 4, 5 }, 5, 10 },
                FrameInput { 7, 5, 1, 1, { { 9, 9, 9 } }, { 0 }, std::nullopt, 10 } },
            [](const File& file) {
                EXPECT_EQ(file.frames[1].left, 2);
                EXPECT_EQ(file.frames[1].top, 1);
                EXPECT_EQ(file.frames[2].width, 1);
            } },
        { "transparent index 5; none", 4, 2,
            { fullFrame(4, 2, { { 1, 1, 1 } }, std::vector<std::uint8_t>(8, 0)),
                FrameInput { 0, 0, 4, 2, writerColours(6), { 5, 5, 0, 1, 2, 5, 5, 3 }, 5, 0x1234 } },
            [](const File& file) {
                // Flags 0x04 tell the viewer to leave the frame in place, as composite does. 0x05
                // adds the transparency bit, and the index 5 then follows the delay, which is
                // stored low byte first.
                EXPECT_EQ(file.frames[0].control, bytesOf({ 0x21, 0xF9, 0x04, 0x04, 10, 0, 0x00, 0x00 }));
                EXPECT_EQ(file.frames[1].control, bytesOf({ 0x21, 0xF9, 0x04, 0x05, 0x34, 0x12, 0x05, 0x00 }));
            } },
        { "delay 70,000; -1", 2, 2,
            { FrameInput { 0, 0, 2, 2, { { 3, 3, 3 } }, { 0, 0, 0, 0 }, std::nullopt, 70000 },
                FrameInput { 0, 0, 2, 2, { { 4, 4, 4 } }, { 0, 0, 0, 0 }, std::nullopt, -1 } },
            [](const File& file) {
                // The field has 16 bits: 70000 has to stop at 65535 instead of wrapping to 4464,
                // and -1 has to become 0 instead of 65535.
                EXPECT_EQ(file.frames[0].delay(), 65535);
                EXPECT_EQ(file.frames[1].delay(), 0);
            },
            // Both decoders show a frame without a delay for a tenth of a second, as browsers do.
            { 65535, 10 } },
    };

    QTemporaryDir dir;
    int n = 0;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case%1.gif").arg(n++));
        GIFWriter writer(path, c.width, c.height);
        for (const FrameInput& f : c.frames)
            writer.writeFrame(f.indices, f.left, f.top, f.width, f.height, f.palette, f.transparent, f.delay);
        writer.finish();
        EXPECT_EQ(writer.frames(), int(c.frames.size()));

        const QByteArray bytes = readFile(path);
        const File file = parse(bytes);
        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        EXPECT_EQ(file.header, loopingHeader(c.width, c.height));
        EXPECT_TRUE(file.trailer);
        ASSERT_EQ(file.frames.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const FrameInput& f = c.frames[i];
            const Frame& written = file.frames[i];
            // The mask drops the local table bit. What is left must equal the size bits alone, so
            // the interlace and sort flags have to be 0. For 3 colours tableBits gives 2 and the
            // field is 1, as in the 0x81 above.
            EXPECT_EQ(written.fields & 0x7F, GIFWriter::tableBits(f.palette.size()) - 1);
            EXPECT_EQ(written.minimumCodeSize, std::max(2, GIFWriter::tableBits(f.palette.size())));
        }
        c.check(file);

        std::vector<int> delays = c.decodedDelays;
        if (delays.empty()) {
            for (const FrameInput& f : c.frames)
                delays.push_back(f.delay);
        }
        expectDecodes(path, composite(c.width, c.height, c.frames), delays);
        EXPECT_EQ(decodeWithQt(path).loopCount, -1);
    }
}

TEST(GIFWriter, EmptyUntilTheFirstFrameAndHeaderAloneWithout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("none.gif");
    GIFWriter writer(path, 320, 200);
    EXPECT_TRUE(QFileInfo::exists(path));
    // readFile returns an empty array for a missing file too, so this check means something only
    // together with the existence check before it.
    EXPECT_EQ(readFile(path).size(), 0);
    writer.finish();
    EXPECT_EQ(writer.frames(), 0);
    EXPECT_EQ(readFile(path), loopingHeader(320, 200) + bytesOf({ 0x3B }));
    // Qt calls a file without images unreadable; neither decoder finds a frame.
    EXPECT_TRUE(decodeWithQt(path).frames.empty());
    const Decoded ffmpeg = decodeWithFFmpeg(path);
    // An empty error means that FFmpeg got as far as opening a decoder, so the lack of frames is
    // not the result of a failed open.
    EXPECT_TRUE(ffmpeg.error.isEmpty()) << ffmpeg.error.toStdString();
    EXPECT_TRUE(ffmpeg.frames.empty());
}
