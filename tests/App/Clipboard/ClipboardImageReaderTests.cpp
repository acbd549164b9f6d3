// The clipboard image reader: recognized lines then code payloads, one per line; bad bytes read nothing.
#include "App/Clipboard/ClipboardImageReader.h"

#include "Platform/Vision/FakeVisionEngine.h"

#include <QBuffer>
#include <QCoroTask>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Encodes the image in memory, giving the reader the same kind of bytes a clipboard would hold.
QByteArray encoded(const QImage& image, const char* format)
{
    // The buffer writes into this array, so the array is declared first and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Waits for the coroutine and keeps its two kinds of empty result apart: nullopt means nothing
// could be read, an empty string means the image was read but held nothing.
std::optional<QString> read(ClipboardImageReader& reader, const QByteArray& bytes)
{
    return QCoro::waitFor(reader.recognizeText(bytes));
}

// Every line gets the same box, so lines differ only in their text.
Vision::TextObservation line(const char* text) { return { QString::fromUtf8(text), QRectF(0, 0.5, 1, 0.1), {} }; }

} // namespace

TEST(ClipboardImageReader, linesThenCodes)
{
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    std::vector<Vision::TextObservation> lines { line("Invoice 42"), line("Total 10 EUR") };
    std::vector<Vision::BarcodeObservation> codes { { QStringLiteral("https://example.com/pay"), {}, "QRCode" } };
    // Both answers capture the vectors by reference, so changing a vector later changes what the
    // engine finds without installing a new function.
    engine->onText = [&](const QImage&, const Vision::TextRequest&) { return lines; };
    engine->onBarcodes = [&](const QImage&) { return codes; };
    ClipboardImageReader reader(engine);
    // Something that looks like one block of text, so the recognizer has one region to ask the engine about.
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 20, 360, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invoice 42"));
    }
    const QByteArray png = encoded(image, "PNG");

    EXPECT_EQ(read(reader, png), QStringLiteral("Invoice 42\nTotal 10 EUR\nhttps://example.com/pay"));
    // With no lines left the code stands alone, without a leading line break.
    lines.clear();
    EXPECT_EQ(read(reader, png), QStringLiteral("https://example.com/pay"));
    // An image with neither text nor codes gives an empty string that is present, not nullopt.
    codes.clear();
    EXPECT_EQ(read(reader, png), QString());

    // A failed code detection leaves the lines; a failed recognition reads nothing.
    lines = { line("Only text") };
    // The two failures are not equal: codes are an extra, so losing them keeps the text.
    engine->onBarcodes = [](const QImage&) -> std::vector<Vision::BarcodeObservation> {
        throw Vision::VisionError(QStringLiteral("no reader"));
    };
    EXPECT_EQ(read(reader, png), QStringLiteral("Only text"));
    // The code detection still throws as well, so from here on both requests fail.
    engine->onText = [](const QImage&, const Vision::TextRequest&) -> std::vector<Vision::TextObservation> {
        throw Vision::VisionError(QStringLiteral("no language data"));
    };
    EXPECT_EQ(read(reader, png), std::nullopt);
}

TEST(ClipboardImageReader, badBytesAndHugeClaimsReadNothing)
{
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    ClipboardImageReader reader(engine);
    EXPECT_EQ(read(reader, QByteArray("plain text, not an image")), std::nullopt);
    EXPECT_EQ(read(reader, QByteArray()), std::nullopt);

    // A PNG whose header claims 100,000 × 100,000 pixels: refused before decoding.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::black);
    QByteArray png = encoded(small, "PNG");
    // The bytes 00 01 86 A0 are 100,000 with the highest byte first: 65,536 + 34,304 + 160.
    const char huge[] = { 0x00, 0x01, char(0x86), char(0xA0) };
    // In a PNG the 8-byte signature, the 4-byte chunk length and the 4-byte chunk name come first,
    // so the width starts at byte 16 and the height at byte 20.
    png.replace(16, 4, QByteArray(huge, 4));
    png.replace(20, 4, QByteArray(huge, 4));
    EXPECT_EQ(read(reader, png), std::nullopt);
    // The same engine served all three inputs, so this shows that none of them got as far as text
    // recognition.
    EXPECT_TRUE(engine->textImages().empty());
}

TEST(ClipboardImageReader, readsTheFirstFrameOfAnAnimation)
{
    // A 1 × 1 GIF of two frames: red, then blue.
    const QByteArray gif = QByteArray::fromHex("474946383961" "01000100" "800000" "ff0000" "0000ff"
                                               "2c00000000010001000002024401" "00"
                                               "2c0000000001000100" "0002024c0100" "3b");
    // Calls the static frame decoder directly, so no engine is involved.
    const auto frame = ClipboardImageReader::firstFrame(gif);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(1, 1));
    // Blue here would mean that the second frame was taken.
    EXPECT_EQ(QColor(frame->pixel(0, 0)), QColor(Qt::red));
}
