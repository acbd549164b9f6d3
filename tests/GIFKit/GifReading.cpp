/*
 * Reads GIF files back for the tests in three separate ways: through Qt's image reader, through
 * FFmpeg's libraries, and with a plain parser that exposes the raw blocks. parse splits the bytes
 * into header, frames and trailer; a frame's joined codes can then go to readCodes, which replays
 * how the decoder's table grows without rebuilding pixels. expectDecodes runs both decoders on one
 * path and compares their pictures and delays with the expected ones. Delays are in hundredths of
 * a second throughout, and decoders and parser report failure as text in the result's error field.
 */
#include "GifReading.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace GifReading {

namespace {

QImage frameImage(const AVFrame* frame)
{
    QImage image(frame->width, frame->height, QImage::Format_ARGB32);
    for (int y = 0; y < frame->height; ++y) {
        // Rows can be padded, so the start of a row comes from linesize and not from the width.
        const std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < frame->width; ++x) {
            if (frame->format == AV_PIX_FMT_PAL8) {
                // The palette sits in data[1] with 4 bytes an entry, so index 5 starts at byte 20.
                const std::uint8_t* entry = frame->data[1] + 4 * row[x];
                out[x] = qRgba(entry[2], entry[1], entry[0], entry[3]);
            } else {
                const std::uint8_t* p = row + 4 * x; // blue, green, red, alpha
                out[x] = qRgba(p[2], p[1], p[0], p[3]);
            }
        }
    }
    return image;
}

QString ffmpegError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

} // namespace

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Decoded decodeWithQt(const QString& path)
{
    Decoded decoded;
    QImageReader reader(path, "gif");
    for (;;) {
        if (!reader.canRead())
            break;
        const QImage image = reader.read();
        if (image.isNull()) {
            decoded.error = reader.errorString();
            break;
        }
        decoded.frames.push_back(image.convertToFormat(QImage::Format_ARGB32));
        // Qt reports milliseconds, so 100 becomes 10. The delay is asked for after read and is
        // stored for the frame just added.
        decoded.delays.push_back(reader.nextImageDelay() / 10);
    }
    decoded.loopCount = QImageReader(path, "gif").loopCount();
    return decoded;
}

Decoded decodeWithFFmpeg(const QString& path)
{
    Decoded decoded;
    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (const int error = avformat_open_input(&format, name.constData(), av_find_input_format("gif"), nullptr)) {
        decoded.error = ffmpegError("open", error);
        return decoded;
    }
    // Holds the address of the local pointer, because avformat_close_input takes that and sets the
    // pointer to null. It covers the early returns below. freeContext is declared later and so
    // runs first, before the container is closed.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(&format, avformat_close_input);
    if (const int error = avformat_find_stream_info(format, nullptr); error < 0) {
        decoded.error = ffmpegError("stream info", error);
        return decoded;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) {
        decoded.error = ffmpegError("stream", stream);
        return decoded;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeContext(&context, avcodec_free_context);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    if (const int error = avcodec_open2(context, codec, nullptr); error < 0) {
        decoded.error = ffmpegError("codec", error);
        return decoded;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVRational hundredths { 1, 100 };
    // A packet may yield no frame or several, so this drains the decoder until it has nothing more
    // to give. frameImage has copied the pixels before the unref releases them.
    const auto receive = [&]() {
        while (avcodec_receive_frame(context, frame) == 0) {
            decoded.frames.push_back(frameImage(frame));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            // Delays come from the packets and pictures from the decoder, so the two lists are
            // filled separately. A duration of 100 in a 1/1000 time base becomes 10.
            decoded.delays.push_back(
                int(av_rescale_q(packet->duration, format->streams[stream]->time_base, hundredths)));
            if (const int error = avcodec_send_packet(context, packet); error < 0 && decoded.error.isEmpty())
                decoded.error = ffmpegError("decode", error);
            receive();
        }
        av_packet_unref(packet);
    }
    // The null packet tells the decoder that the input has ended, and the receive after it
    // collects frames still held back. That is why frame is freed only afterwards.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return decoded;
}

void expectDecodes(const QString& path, const std::vector<QImage>& frames, const std::vector<int>& delays)
{
    const std::pair<const char*, Decoded> results[]
        = { { "Qt", decodeWithQt(path) }, { "FFmpeg", decodeWithFFmpeg(path) } };
    for (const auto& [decoder, decoded] : results) {
        SCOPED_TRACE(decoder);
        EXPECT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
        EXPECT_EQ(decoded.delays, delays);
        // The loop below indexes both lists, so the counts must match. A failure here returns from
        // the whole function, and a mismatch with Qt leaves the FFmpeg result unchecked.
        ASSERT_EQ(decoded.frames.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const QImage& got = decoded.frames[i];
            const QImage expected = frames[i].convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(got.size(), expected.size()) << "frame " << i;
            int mismatches = 0;
            QString first;
            for (int y = 0; y < got.height(); ++y) {
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y) & 0xFFFFFF;
                    const QRgb b = expected.pixel(x, y) & 0xFFFFFF;
                    if (a != b && mismatches++ == 0)
                        first = QStringLiteral("(%1, %2): %3, expected %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(a, 6, 16, QLatin1Char('0'))
                                    .arg(b, 6, 16, QLatin1Char('0'));
                }
            }
            EXPECT_EQ(mismatches, 0) << "frame " << i << " first at " << first.toStdString();
        }
    }
}

// control starts at its 0x21 byte, so the delay is in bytes 4 and 5, low byte first: 0x34, 0x12
// gives 0x1234. parse leaves control empty for a frame without such a block, so check for one
// before calling this. The casts keep bytes above 0x7F from turning negative.
int Frame::delay() const
{
    return std::uint8_t(control[4]) | (std::uint8_t(control[5]) << 8);
}

File parse(const QByteArray& bytes)
{
    File file;
    const auto at = [&](qsizetype i) { return std::uint8_t(bytes[i]); };
    const auto le16 = [&](qsizetype i) { return at(i) | (at(i + 1) << 8); };
    qsizetype pos = 13;
    if (bytes.size() < pos || !bytes.startsWith("GIF89a")) {
        file.error = QStringLiteral("not a GIF89a header");
        return file;
    }
    if (at(10) & 0x80) {
        // Size bits n stand for 2 << n entries of 3 bytes: 0 gives 6 bytes, 7 gives 768.
        const qsizetype size = 3 * (qsizetype(1) << ((at(10) & 7) + 1));
        file.globalTable = bytes.mid(pos, size);
        pos += size;
    }
    // The header as it would be without the global table.
    file.header = bytes.left(13) + bytes.mid(pos, 19);
    // Sub-blocks from `pos` to their terminator; false when the file ends first.
    const auto subBlocks = [&](QByteArray* joined, std::vector<int>* lengths) {
        // On success pos is left just after the zero length byte, where the next block starts.
        // Either output may be null when the caller just wants to step over the data.
        while (pos < bytes.size()) {
            const int length = at(pos++);
            if (length == 0)
                return true;
            if (pos + length > bytes.size())
                return false;
            if (joined)
                joined->append(bytes.mid(pos, length));
            if (lengths)
                lengths->push_back(length);
            pos += length;
        }
        return false;
    };
    QByteArray control;
    while (pos < bytes.size()) {
        const std::uint8_t kind = at(pos);
        if (kind == 0x3B) {
            file.trailer = true;
            if (++pos != bytes.size())
                file.error = QStringLiteral("bytes after the trailer");
            return file;
        }
        if (kind == 0x21 && pos + 1 < bytes.size()) {
            const qsizetype start = pos;
            const std::uint8_t label = at(pos + 1);
            pos += 2;
            if (!subBlocks(nullptr, nullptr))
                break;
            // Kept whole, from the 0x21 to the terminator, until the next image takes it. Other
            // extensions, the looping one included, are stepped over.
            if (label == 0xF9)
                control = bytes.mid(start, pos - start);
            continue;
        }
        if (kind == 0x2C && pos + 10 <= bytes.size()) {
            Frame frame;
            frame.control = control;
            // Without this, a later frame that has no control block of its own would inherit this
            // one.
            control.clear();
            frame.left = le16(pos + 1);
            frame.top = le16(pos + 3);
            frame.width = le16(pos + 5);
            frame.height = le16(pos + 7);
            frame.fields = at(pos + 9);
            pos += 10;
            if (frame.fields & 0x80) {
                const qsizetype size = 3 * (qsizetype(1) << ((frame.fields & 7) + 1));
                frame.table = bytes.mid(pos, size);
                pos += size;
            }
            if (pos >= bytes.size())
                break;
            const qsizetype dataStart = pos;
            frame.minimumCodeSize = at(pos++);
            if (!subBlocks(&frame.codes, &frame.subBlocks))
                break;
            // data keeps the code size byte, the sub-block lengths and the terminator as written,
            // while codes has just the joined payload that readCodes needs.
            frame.data = bytes.mid(dataStart, pos - dataStart);
            file.frames.push_back(frame);
            continue;
        }
        file.error = QStringLiteral("unexpected byte %1 at %2").arg(kind).arg(pos);
        return file;
    }
    // When pos has reached the end without a trailer, no error is set, so callers have to check
    // trailer as well as error.
    if (file.error.isEmpty() && !file.trailer && pos < bytes.size())
        file.error = QStringLiteral("truncated block");
    return file;
}

std::vector<Code> readCodes(const QByteArray& codes, int minimumCodeSize)
{
    std::vector<Code> result;
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    bool afterClear = true;
    qsizetype bit = 0;
    const qsizetype bits = codes.size() * 8;
    while (bit + width <= bits) {
        int value = 0;
        // Codes are packed low bit first and may cross bytes. In 0x2C with 3-bit codes, bits 0 to
        // 2 give 4, the clear, and bits 3 to 5 give 5, the end.
        for (int i = 0; i < width; ++i, ++bit)
            value |= ((std::uint8_t(codes[bit / 8]) >> (bit % 8)) & 1) << i;
        result.push_back({ value, width, next });
        if (value == clear) {
            width = minimumCodeSize + 1;
            next = clear + 2;
            afterClear = true;
            continue;
        }
        if (value == end)
            break;
        // The first code after a clear has no string before it to extend, so it adds no entry.
        // With minimum size 2, the next two codes take next from 6 to 8, and the width rises from
        // 3 to 4. The width stays at 12 once reached, and next stops at 4096.
        if (!afterClear && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        afterClear = false;
    }
    return result;
}

std::vector<std::uint8_t> pictureOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint8_t> picture(std::size_t(argb.width()) * std::size_t(argb.height()) * 4);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Pixels are packed without row padding, in the blue, green, red, alpha order; alpha
            // is set to 255 whatever the image had.
            std::uint8_t* p = &picture[(std::size_t(y) * std::size_t(argb.width()) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(qBlue(row[x]));
            p[1] = std::uint8_t(qGreen(row[x]));
            p[2] = std::uint8_t(qRed(row[x]));
            p[3] = 255;
        }
    }
    return picture;
}

QImage imageOf(const std::vector<std::uint8_t>& indices, int width, int height, const QByteArray& table)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // table holds red, green, blue triples, so index 2 reads bytes 6 to 8. An index has to
            // be below table.size() / 3.
            const int i = indices[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            image.setPixel(
                x, y, qRgb(std::uint8_t(table[3 * i]), std::uint8_t(table[3 * i + 1]), std::uint8_t(table[3 * i + 2])));
        }
    }
    return image;
}

} // namespace GifReading
