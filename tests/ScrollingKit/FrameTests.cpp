/*
 * Follows pixels on their way to signatures: a padded screen buffer is copied into a packed
 * PixelFrame, an image becomes a GrayFrame, and RowSignatures averages the luma of each row into
 * 16 bins per chunk. Pixels of four bytes hold blue, green, red and a byte that carries no
 * meaning, and ranges of rows and columns leave out their upper end. The expected values are
 * worked out by hand from the integer luma weights 29, 150 and 77 over 256. Sizes that do not fit
 * are refused or count as wholly changed.
 */
#include "ScrollingKit/GrayFrame.h"
#include "ScrollingKit/PixelFrame.h"
#include "ScrollingKit/RowSignatures.h"

#include "SyntheticPages.h"

#include <gtest/gtest.h>

using Synthetic::graySignatures;

namespace {

// One colour all over, rows packed without padding. The fourth byte is 0, which would make the
// pixel transparent if it were read as alpha.
PixelFrame bgra(int width, int height, Synthetic::Colour colour)
{
    QByteArray bytes;
    for (int i = 0; i < width * height; ++i)
        bytes.append(char(colour.blue)).append(char(colour.green)).append(char(colour.red)).append(char(0));
    return PixelFrame(width, height, 4, bytes);
}

} // namespace

// A buffer must hold stride × (height - 1) + width × 4 bytes, as the last row may end without
// padding: for 3 × 2 pixels at stride 16 that is 16 + 12 = 28, so 28 bytes pass and 27 do not.
TEST(PixelFrame, FromPixelBufferCopiesRowsAndRefusesWhatDoesNotFit)
{
    using Format = Screen::ScreenFrame::PixelFormat;
    struct Case {
        const char* name;
        int width;
        int height;
        qsizetype stride;
        qsizetype size;
        Format format;
        bool frame;
    };
    // In the overflow case two strides of 2^62 make 2^63, one more than a signed 64-bit size can
    // hold; a wrapped product would turn negative and seem to fit into 64 bytes.
    const Case cases[] = {
        { "padding after each row is dropped", 3, 2, 16, 32, Format::bgra32, true },
        { "the last row needs no padding", 3, 2, 16, 28, Format::bgra32, true },
        { "one row with a stride past the buffer", 1, 1, 64, 4, Format::bgra32, true },
        { "another pixel format", 3, 2, 12, 24, Format::unknown, false },
        { "a stride below width x 4", 3, 2, 8, 100, Format::bgra32, false },
        { "a buffer one byte short", 3, 2, 16, 27, Format::bgra32, false },
        { "a stride so large its product overflows", 3, 3, qsizetype(1) << 62, 64, Format::bgra32, false },
        { "no width", 0, 2, 16, 32, Format::bgra32, false },
        { "no height", 3, 0, 16, 32, Format::bgra32, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data(c.size, Qt::Uninitialized);
        // The sizes here are at most 100, so each byte equals its own index and a row read from
        // the wrong place cannot match by chance.
        for (qsizetype i = 0; i < c.size; ++i)
            data[i] = char(i % 251);
        const auto frame = PixelFrame::fromPixelBuffer({ data, c.stride, c.width, c.height, c.format });
        // An assertion that fails here ends the whole test, so the later cases do not run.
        ASSERT_EQ(frame.has_value(), c.frame);
        if (!frame)
            continue;
        EXPECT_EQ(frame->bytesPerPixel(), 4);
        for (int y = 0; y < c.height; ++y) {
            // Row y is packed in the frame but starts at y × stride in the buffer: with stride 16,
            // row 1 is compared with the bytes from 16, not from 12.
            const std::span<const uchar> row = frame->rowBytes(y, y + 1);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(row.data()), qsizetype(row.size())),
                data.mid(y * c.stride, c.width * 4));
        }
    }
}

TEST(PixelFrame, ColumnsRowsAndImages)
{
    // Pixel x of row y: blue x, green 10 × y, red 200.
    QByteArray bytes;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            bytes.append(char(x)).append(char(10 * y)).append(char(200)).append(char(7));
    }
    const PixelFrame frame(3, 2, 4, bytes);
    EXPECT_EQ(frame.bytesPerRow(), 12);
    EXPECT_EQ(frame.rowBytes(1, 2).size(), 12u);
    // Byte 4 is the blue of pixel 1.
    EXPECT_EQ(frame.rowBytes(1, 2)[4], 1);
    // An empty range at the very end is allowed and gives no bytes.
    EXPECT_EQ(frame.rowBytes(2, 2).size(), 0u);

    const PixelFrame middle = frame.columns(1, 3);
    EXPECT_EQ(middle.width(), 2);
    // Two pixels of each row are 8 bytes: from byte 4 in row 0, and from 12 + 4 = 16 in row 1.
    EXPECT_EQ(middle.bytes(), bytes.mid(4, 8) + bytes.mid(16, 8));

    const auto image = frame.makeImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), QImage::Format_RGB32);
    EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // The fourth byte was 7, yet the alpha reads 255: the image is opaque whatever that byte
    // holds.
    EXPECT_EQ(image->pixel(2, 1), qRgba(200, 10, 2, 255));
    EXPECT_EQ(frame.makeImage(QColorSpace(QColorSpace::DisplayP3))->colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    const PixelFrame gray = PixelFrame::fromGray(2, 1, QByteArray("\x10\xF0", 2));
    const auto grayImage = gray.makeImage();
    ASSERT_TRUE(grayImage);
    EXPECT_EQ(grayImage->format(), QImage::Format_Grayscale8);
    // 0xF0 is above 127, so a level handled as a signed char on the way would come out wrong.
    EXPECT_EQ(qGray(grayImage->pixel(1, 0)), 0xF0);
}

TEST(GrayFrame, FromImageRowsAndBack)
{
    QImage image(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, qRgb(40 * x + y, 40 * x + y, 40 * x + y));
    }
    const auto gray = GrayFrame::fromImage(image);
    ASSERT_TRUE(gray);
    // 40 × 3 + 2 = 122: with red, green and blue equal, the grey level is that same number.
    EXPECT_EQ(gray->pixel(3, 2), 122);
    EXPECT_FALSE(GrayFrame::fromImage(QImage()));

    const GrayFrame whole = gray->rows(0, 3);
    // Equal addresses show that taking all the rows shares the pixels instead of copying them.
    // constData() is needed for this, as data() could detach and move them.
    EXPECT_EQ(whole.pixels().constData(), gray->pixels().constData());
    const GrayFrame last = gray->rows(2, 3);
    EXPECT_EQ(last.height(), 1);
    // Rows count from the top of the cut: its row 0 is row 2 of the image, 40 × 1 + 2 = 42.
    EXPECT_EQ(last.pixel(1, 0), 42);

    const auto back = gray->makeImage();
    ASSERT_TRUE(back);
    EXPECT_EQ(GrayFrame::fromImage(*back), gray);
}

// The count steps up at 1.5, 2.5 and 3.5 times 768, which fits width / 768 rounded to the nearest
// whole number and held between 1 and 4.
TEST(RowSignatures, ChunksByWidth)
{
    const std::pair<int, int> cases[] = { { 1, 1 }, { 700, 1 }, { 1151, 1 }, { 1152, 2 }, { 1919, 2 }, { 1920, 3 },
        { 2687, 3 }, { 2688, 4 }, { 5000, 4 } };
    for (const auto& [width, chunks] : cases)
        EXPECT_EQ(RowSignatures::chunks(width), chunks) << width;
}

TEST(RowSignatures, BinColumns)
{
    // Ten columns for sixteen bins: one column each, the last column shared by the rest.
    const std::vector<ColumnRange> narrow = RowSignatures::binColumns(10, 16, 0);
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(narrow[size_t(b)], (b < 10 ? ColumnRange { b, b + 1 } : ColumnRange { 9, 10 })) << b;

    // Forty ignored columns of 1000: sixteen bins of 60 over the first 960.
    const std::vector<ColumnRange> ignoring = RowSignatures::binColumns(1000, 16, 40);
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(ignoring[size_t(b)], (ColumnRange { 60 * b, 60 * b + 60 })) << b;
    // A negative number of ignored columns acts like none.
    EXPECT_EQ(RowSignatures::binColumns(1000, 16, -5), RowSignatures::binColumns(1000, 16, 0));

    // The builder averages those columns: white beyond column 960 shows only when it is not ignored.
    const PixelFrame frame = Synthetic::besides(bgra(960, 1, { 0, 0, 0 }), bgra(40, 1, { 255, 255, 255 }));
    // The last two arguments are the number of chunks and the trailing columns to ignore.
    const RowSignatures ignored(1000, 1, 4, frame.rowBytes(0, 1), 1, 40);
    const RowSignatures counted(1000, 1, 4, frame.rowBytes(0, 1), 1, 0);
    EXPECT_EQ(ignored.row(0)[15], 0.0f);
    EXPECT_GT(counted.row(0)[15], 0.0f);
}

TEST(RowSignatures, BinValues)
{
    struct Case {
        const char* name;
        int width;
        Synthetic::Colour colour;
        float value;
    };
    const Case cases[] = {
        // (29 + 150 + 77) × 255 = 65,280, and 65,280 >> 8 = 255.
        { "white, one column a bin", 16, { 255, 255, 255 }, 255.0f },
        { "white, two columns a bin", 32, { 255, 255, 255 }, 255.0f },
        // 2 × 5,600 = 11,200 >> 8 = 43, halved: the shift applies to the bin's sum, not to each pixel (21 each).
        { "blue 10, green 20, red 30 over two columns", 32, { 10, 20, 30 }, 21.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelFrame frame = bgra(c.width, 2, c.colour);
        const RowSignatures signatures(c.width, 2, 4, frame.rowBytes(0, 2), 1, 0);
        // Two rows of 16 bins.
        ASSERT_EQ(signatures.values().size(), 32u);
        for (float value : signatures.values())
            EXPECT_EQ(value, c.value);
    }
    // The grey levels written on the way cover every column, the ignored ones too: (29 × 10 + 150 × 20 + 77 × 30)
    // >> 8 = 21.
    const PixelFrame wide = bgra(40, 2, { 10, 20, 30 });
    // One byte for each of the 40 × 2 pixels, in a buffer the caller provides. It starts at zero,
    // so a column left unwritten would show.
    std::vector<uint8_t> luma(80, 0);
    const RowSignatures withLuma(40, 2, 4, wide.rowBytes(0, 2), 1, 8, luma);
    EXPECT_EQ(luma, std::vector<uint8_t>(80, 21));
    // Asking for the grey levels must not change the bins.
    EXPECT_EQ(withLuma.values(), RowSignatures(40, 2, 4, wide.rowBytes(0, 2), 1, 8).values());

    // With no rows there are no bytes to read, but the number of chunks is kept.
    const RowSignatures empty(5, 0, 1, {}, 3, 0);
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.chunks(), 3);
    EXPECT_TRUE(empty.values().empty());
}

// A row is flat when the bins in use all hold the same value; one level of difference in a single
// bin is enough to end that.
TEST(RowSignatures, Flatness)
{
    std::vector<uint8_t> uniform(16, 100);
    std::vector<uint8_t> oneApart(16, 100);
    oneApart[5] = 101;
    const RowSignatures signatures = graySignatures({ uniform, oneApart });
    EXPECT_EQ(signatures.isFlat(), (std::vector<bool> { true, false }));

    // A lane of 1 keeps its bin in use and 0 leaves it out, with one set of lanes for each chunk.
    // Without bin 5 the second row has nothing left that differs.
    SignatureLanes withoutBinFive;
    withoutBinFive.fill(1.0f);
    withoutBinFive[5] = 0.0f;
    EXPECT_EQ(signatures.flatRows({ withoutBinFive }), (std::vector<bool> { true, true }));
    SignatureLanes all;
    all.fill(1.0f);
    EXPECT_EQ(signatures.flatRows({ all }), signatures.isFlat());
}

TEST(RowSignatures, ChangedFraction)
{
    const std::vector<uint8_t> row(16, 100);
    const RowSignatures reference = graySignatures({ row, row });
    // Changes one bin of the second row, so a change that counts is 1 of 2 × 16 = 32 values. 1/32
    // is exact in binary and can be compared without a tolerance.
    auto changedBy = [&](int lane, int difference) {
        std::vector<uint8_t> other = row;
        other[size_t(lane)] = uint8_t(100 + difference);
        return reference.changedFraction(graySignatures({ row, other }), 1.0f);
    };
    EXPECT_EQ(reference.changedFraction(reference, 1.0f), 0.0);
    EXPECT_EQ(changedBy(3, 1), 0.0) << "exactly the tolerance does not count";
    EXPECT_EQ(changedBy(3, 2), 1.0 / 32);
    EXPECT_EQ(changedBy(3, -2), 1.0 / 32);
    EXPECT_EQ(reference.changedFraction(graySignatures({ row }), 1.0f), 1.0) << "other row count";
    // Two chunks make 32 bins a row against the reference's 16, so the values have no counterparts
    // and the frames count as wholly changed, though the grey is the same.
    const QByteArray twoChunks(32 * 2, char(100));
    EXPECT_EQ(reference.changedFraction(RowSignatures::fromGray(GrayFrame(32, 2, twoChunks), 2), 1.0f), 1.0);
}
