/*
 * Times turning clips of pictures into GIF files, once with GIFEncoder and once through FFmpeg's
 * libraries as the floor to compare with, and reports each file's size and likeness to its source.
 * The pictures come either from a small clip drawn directly or from a drawn desktop that is
 * written as a movie and read back at the asked width. Both sources are kept in statics and
 * fetched before the timed loop, so drawing and recording do not count. measure encodes to the
 * same path in each iteration, then decodes the last file and scores it by SSIM outside the
 * timing. The encoders and the scoring all take the pictures to be clipRate a second, whichever
 * source they come from.
 */
#include "GIFKit/GIFEncoder.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MovieReader.h"

#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <QRadialGradient>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// The clip has 5 × 15 = 75 pictures. A change of clipRate also reaches the recording's GIFs, whose
// pictures must then be read back at the new rate too.
constexpr int clipWidth = 640;
constexpr int clipHeight = 360;
constexpr int clipRate = 15;
constexpr int clipFrames = 5 * clipRate;

// What a screen recording of someone reading code looks like: a gradient title band, a photo-like strip of
// smooth colour fields with grain, and coloured text scrolling by about 25 lines a second.
const std::vector<QImage>& clip()
{
    // Built on the first call and shared from then on, so repeated runs and both encoders get
    // identical pictures.
    static const std::vector<QImage> frames = [] {
        QImage still(clipWidth, clipHeight, QImage::Format_RGB32);
        {
            // The painter has a block of its own so that it is finished with the image before the
            // grain is written straight into its rows.
            QPainter painter(&still);
            QLinearGradient band(0, 0, clipWidth, 0);
            band.setColorAt(0, QColor(38, 70, 140));
            band.setColorAt(0.5, QColor(120, 60, 150));
            band.setColorAt(1, QColor(210, 120, 60));
            painter.fillRect(0, 0, clipWidth, 40, band);
        }
        // The fixed seed repeats the same grain in every run, which keeps file sizes and scores
        // comparable.
        std::mt19937 random(2024);
        std::normal_distribution<double> grain(0.0, 6.0);
        for (int y = 40; y < 140; ++y) {
            auto* row = reinterpret_cast<QRgb*>(still.scanLine(y));
            for (int x = 0; x < clipWidth; ++x) {
                // Soft fields like sky, foliage and skin, blended by slow waves, then grain.
                const double u = x / double(clipWidth), v = (y - 40) / 100.0;
                const double r = 120 + 90 * std::sin(6.0 * u + 1.3 * v) + 30 * std::cos(11.0 * v);
                const double g = 130 + 70 * std::sin(4.0 * u * u + 3.0 * v + 1.0);
                const double b = 140 + 80 * std::cos(5.0 * u - 2.0 * v);
                // Each call draws its own grain value, so the three channels get separate noise
                // instead of a shared grey one. The clamp is needed because red alone swings
                // between 0 and 240 before the grain, which can push it below zero.
                const auto channel
                    = [&](double value) { return std::clamp(int(std::lround(value + grain(random))), 0, 255); };
                row[x] = qRgb(channel(r), channel(g), channel(b));
            }
        }

        const QColor palette[] = { QColor(198, 120, 221), QColor(97, 175, 239), QColor(152, 195, 121),
            QColor(229, 192, 123), QColor(224, 108, 117), QColor(171, 178, 191) };
        const QStringList words = { QStringLiteral("const"), QStringLiteral("auto"), QStringLiteral("frame"),
            QStringLiteral("= encoder.add(picture);"), QStringLiteral("return"), QStringLiteral("palette[index]"),
            QStringLiteral("for (int y = 0; y < height; ++y)"), QStringLiteral("// keep the earlier pixels"),
            QStringLiteral("std::vector<std::uint8_t>"), QStringLiteral("if (changed)") };
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12);
        constexpr int lineHeight = 16;
        constexpr double linesPerSecond = 25.0;
        std::vector<QImage> frames;
        for (int i = 0; i < clipFrames; ++i) {
            // The copy shares its pixels with the still until the painter first writes, so the
            // still stays unchanged for the next picture.
            QImage frame = still;
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // Half-scrolled lines at the top of the text would otherwise spill into the photo
            // strip above row 140.
            painter.setClipRect(0, 140, clipWidth, clipHeight - 140);
            painter.fillRect(0, 140, clipWidth, clipHeight - 140, QColor(40, 44, 52));
            painter.setFont(font);
            // Pixels scrolled so far: 25 × 16 / 15, about 26.7 a picture, so the text usually
            // lands between whole lines. Picture 3 is at exactly 80 pixels, or five lines.
            const double scrolled = i * linesPerSecond * lineHeight / clipRate;
            const int firstLine = int(scrolled / lineHeight);
            // 220 rows hold 13 whole lines of 16; the two extra cover the lines cut off at the top
            // and the bottom.
            for (int line = firstLine; line < firstLine + (clipHeight - 140) / lineHeight + 2; ++line) {
                // The 12 puts the text's baseline inside its line. In picture 1 the first line is
                // 1, at 140 + round(16 - 26.67) + 12 = 141, so only its lower part shows below the
                // clip edge.
                const int y = 140 + int(std::lround(line * lineHeight - scrolled)) + 12;
                int x = 8 + (line % 4) * 16;
                painter.setPen(QColor(92, 99, 112));
                painter.drawText(QPoint(4, y), QString::number(line + 1));
                for (int w = 0; w < 4 + line % 3; ++w) {
                    const QString& word = words[(line * 7 + w * 3) % words.size()];
                    painter.setPen(palette[(line + w) % 6]);
                    painter.drawText(QPoint(x + 36, y), word);
                    x += painter.fontMetrics().horizontalAdvance(word) + 8;
                }
            }
            // Ended before the push, since copying an image that is still being painted on makes a
            // deep copy.
            painter.end();
            frames.push_back(frame);
        }
        return frames;
    }();
    return frames;
}

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
// Three seconds at 30 a second are 90 recorded pictures, of which recordingClip keeps 45, the 15 a
// second that clipRate stands for.
constexpr int screenRate = 30;
constexpr int recordedSeconds = 3;

/// A desktop as a recording shows it: a gradient wallpaper, a panel, an editor full of coloured text, a terminal
/// and a photo-like picture, with a large counter gliding across the wallpaper and the panel's clock ticking.
QImage desktopAt(int frame)
{
    // Everything that does not move is drawn once; each call then adds only the clock and the
    // counter to a copy.
    static const QImage still = [] {
        QImage desktop(screenWidth, screenHeight, QImage::Format_RGB32);
        QPainter painter(&desktop);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient wallpaper(0, 0, screenWidth, screenHeight);
        wallpaper.setColorAt(0, QColor(22, 38, 84));
        wallpaper.setColorAt(0.55, QColor(86, 52, 128));
        wallpaper.setColorAt(1, QColor(196, 98, 74));
        painter.fillRect(desktop.rect(), wallpaper);
        QRadialGradient glow(QPointF(1400, 300), 600);
        glow.setColorAt(0, QColor(255, 220, 160, 120));
        glow.setColorAt(1, QColor(255, 220, 160, 0));
        painter.fillRect(desktop.rect(), glow);

        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        painter.setFont(font);
        painter.fillRect(0, 0, screenWidth, 30, QColor(30, 30, 34));
        painter.setPen(QColor(230, 230, 230));
        for (const auto& [x, label] : std::map<int, QString> { { 12, QStringLiteral("Applications") },
                 { 130, QStringLiteral("Places") }, { 210, QStringLiteral("Editor — notes.cpp") } })
            painter.drawText(QPoint(x, 21), label);

        // The editor: a title bar with a gradient, white page, text in several colours.
        QLinearGradient title(0, 80, 0, 112);
        title.setColorAt(0, QColor(236, 236, 240));
        title.setColorAt(1, QColor(208, 208, 214));
        painter.fillRect(100, 80, 980, 32, title);
        painter.fillRect(100, 112, 980, 640, Qt::white);
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(QPoint(116, 102), QStringLiteral("notes.cpp — Editor"));
        const QColor ink[] = { QColor(36, 41, 46), QColor(215, 58, 73), QColor(0, 92, 197), QColor(34, 134, 58),
            QColor(111, 66, 193), QColor(227, 98, 9) };
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(14);
        painter.setFont(mono);
        const QStringList words = { QStringLiteral("const"), QStringLiteral("auto"), QStringLiteral("frame"),
            QStringLiteral("= encoder.add(picture);"), QStringLiteral("return"), QStringLiteral("palette[index]"),
            QStringLiteral("for (int y = 0; y < height; ++y)"), QStringLiteral("// keep the earlier pixels") };
        for (int line = 0; line < 34; ++line) {
            int x = 160 + (line % 4) * 28;
            painter.setPen(QColor(150, 150, 150));
            painter.drawText(QPoint(112, 136 + line * 18), QString::number(line + 1));
            for (int w = 0; w < 3 + line % 4; ++w) {
                const QString& word = words[std::size_t((line * 5 + w * 3) % words.size())];
                painter.setPen(ink[(line + w) % 6]);
                painter.drawText(QPoint(x, 136 + line * 18), word);
                x += painter.fontMetrics().horizontalAdvance(word) + 9;
            }
        }

        // The terminal.
        painter.fillRect(1140, 520, 720, 440, QColor(28, 28, 28));
        // Every third line is a green prompt and the others are build output. The count is nine
        // times the line number, so the last build line, 20, reads 180 of 212.
        for (int line = 0; line < 22; ++line) {
            painter.setPen(line % 3 == 0 ? QColor(138, 226, 52) : QColor(211, 215, 207));
            painter.drawText(QPoint(1152, 544 + line * 19),
                line % 3 == 0
                    ? QStringLiteral("user@desk:~/src$ make -j2 vantorelle")
                    : QStringLiteral("[%1/212] Building CXX object src/Kit/File%2.cpp.o").arg(line * 9).arg(line));
        }

        // A photo: soft colour fields with grain.
        std::mt19937 random(1080);
        std::normal_distribution<double> grain(0.0, 5.0);
        for (int y = 150; y < 450; ++y) {
            auto* row = reinterpret_cast<QRgb*>(desktop.scanLine(y));
            for (int x = 1200; x < 1700; ++x) {
                // Both run from 0 to 1 across the picture, so the same waves as in the clip
                // stretch over this larger area.
                const double u = (x - 1200) / 500.0, v = (y - 150) / 300.0;
                const auto channel
                    = [&](double value) { return std::clamp(int(std::lround(value + grain(random))), 0, 255); };
                row[x] = qRgb(channel(120 + 90 * std::sin(6.0 * u + 1.3 * v) + 30 * std::cos(11.0 * v)),
                    channel(130 + 70 * std::sin(4.0 * u * u + 3.0 * v + 1.0)),
                    channel(140 + 80 * std::cos(5.0 * u - 2.0 * v)));
            }
        }
        return desktop;
    }();
    QImage desktop = still;
    QPainter painter(&desktop);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(QColor(230, 230, 230));
    // Whole seconds by integer division: frames 0 to 29 show 10:00, 30 to 59 show 10:01 and 60 to
    // 89 show 10:02, so the clock changes twice in the recording.
    painter.drawText(QPoint(1800, 21), QStringLiteral("10:%1").arg(frame / screenRate, 2, 10, QLatin1Char('0')));
    // Moves 9.5 pixels a frame, or 19 between the pictures that are kept. The half pixels make the
    // antialiased edges differ from one frame to the next.
    const QRectF counter(80 + frame * 9.5, 800, 300, 130);
    QLinearGradient face(counter.topLeft(), counter.bottomLeft());
    face.setColorAt(0, QColor(255, 255, 255, 235));
    face.setColorAt(1, QColor(220, 228, 240, 235));
    painter.setBrush(face);
    painter.setPen(QPen(QColor(40, 40, 60), 3));
    painter.drawRoundedRect(counter, 18, 18);
    font.setPixelSize(84);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 24, 40));
    // The frame number differs in each picture, so no two pictures of the recording are drawn
    // alike.
    painter.drawText(counter, Qt::AlignCenter, QStringLiteral("%1").arg(frame, 4, 10, QLatin1Char('0')));
    return desktop;
}

/// The desktop recorded by the app's own movie writer at 30 frames per second, as the GIF export reads it back:
/// every other picture (15 instants a second), scaled to `width` by the export's own conversion.
const std::vector<QImage>& recordingClip(int width)
{
    // Static like the movie path, because the folder deletes its contents when it is destroyed and
    // later calls for other widths still read the movie.
    static QTemporaryDir folder;
    static const QString movie = [] {
        const QString path = folder.filePath(QStringLiteral("desktop.mp4"));
        Media::AssetWriterSettings settings;
        settings.path = path;
        settings.video.width = screenWidth;
        settings.video.height = screenHeight;
        settings.video.expectedFrameRate = screenRate;
        auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settings, true);
        // The session starts at 10 seconds rather than zero and every timestamp is counted from
        // there: frame 45 is stamped 10 + 45/30 = 11.5 seconds.
        const Media::MediaTime origin(10, 1);
        writer->startSession(origin);
        for (int frame = 0; frame < recordedSeconds * screenRate; ++frame) {
            // Held by a shared pointer that is handed over with the raw pixel pointer below, so
            // the pixels need not die with this turn of the loop.
            auto image = std::make_shared<QImage>(desktopAt(frame));
            Media::VideoSample sample;
            sample.pixels
                = Media::PixelBuffer { image->constBits(), image->bytesPerLine(), screenWidth, screenHeight, image };
            sample.timing.presentationTimeStamp = origin + Media::MediaTime(frame, screenRate);
            // A refused picture is offered again each millisecond while the writer is still
            // writing. In any other state waiting would never end, so the loop gives up with an
            // exception.
            while (!writer->appendVideo(sample)) {
                if (writer->status() != Media::AssetWriter::Status::writing)
                    throw std::runtime_error("the recording could not be written");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        writer->markVideoAsFinished();
        // The end is 13 seconds, one frame after the last stamp of 10 + 89/30, which gives the
        // last picture its full time on screen.
        writer->endSession(origin + Media::MediaTime(recordedSeconds * screenRate, screenRate));
        // Atomic because the completion callback may run on another thread. It refers to this
        // local, so the function must not go on before the flag is set.
        std::atomic<bool> done = false;
        writer->finishWriting([&done] { done = true; });
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (writer->status() != Media::AssetWriter::Status::completed)
            throw std::runtime_error("the recording could not be finished");
        return path;
    }();
    // A std::map keeps references to its values valid when other widths are added, so a list
    // returned earlier can still be used.
    static std::map<int, std::vector<QImage>> clips;
    std::vector<QImage>& frames = clips[width];
    if (frames.empty()) {
        // Keeps the screen's shape: 480 gives 270 rows, 800 gives 450 and 1920 gives the full
        // 1080.
        const int height = int(std::lround(double(screenHeight) * width / screenWidth));
        Media::MovieReader reader(movie);
        int index = 0;
        while (const auto decoded = reader.next()) {
            // Skipped pictures are decoded but not converted. Frames 0, 2, 4 and so on are kept,
            // which halves 30 a second to clipRate.
            if (index++ % 2 != 0)
                continue;
            const Media::BGRAPicture picture = decoded->bgra(width, height);
            QImage image(width, height, QImage::Format_RGB32);
            // The converted picture has its rows packed at width × 4 bytes; copying row by row
            // leaves the image free to have its own stride.
            for (int y = 0; y < height; ++y)
                std::memcpy(image.scanLine(y), picture.bytes.data() + std::size_t(y) * std::size_t(width) * 4,
                    std::size_t(width) * 4);
            frames.push_back(image);
        }
    }
    return frames;
}

// The span only borrows the pixels, so the image must outlive its use. Rows of four-byte pixels
// need no padding, so the whole buffer is one packed picture.
std::span<const std::uint8_t> pictureOf(const QImage& frame)
{
    // Format_RGB32 is blue, green, red, 0xFF in memory on this little-endian machine: the encoder's layout.
    return { frame.constBits(), std::size_t(frame.sizeInBytes()) };
}

// FFmpeg's calls report failure as a negative number; zero and positive results, such as a stream
// index, pass.
void check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(what);
}

/// A decoded frame and the time it starts, in hundredths of a second.
struct Shown {
    QImage image;
    // No end is stored: a frame counts as shown until the next one starts, and the last one for
    // the rest of the clip.
    std::int64_t start = 0;
};

// Decodes the whole file into memory with FFmpeg, whichever encoder wrote it, so both are judged
// by the same reader. Frames come back in display order with their start times.
std::vector<Shown> decode(const QString& path)
{
    std::vector<Shown> shown;
    AVFormatContext* format = nullptr;
    check(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr), "open");
    check(avformat_find_stream_info(format, nullptr), "stream info");
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    check(stream, "stream");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The stream's parameters have to be in the context before the decoder is opened.
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    check(avcodec_open2(context, codec, nullptr), "decoder");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVRational timeBase = format->streams[stream]->time_base;
    const auto receive = [&]() {
        while (avcodec_receive_frame(context, frame) == 0) {
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            for (int y = 0; y < frame->height; ++y) {
                const std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
                auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < frame->width; ++x) {
                    // Paletted frames hold one index per pixel in the first plane and four-byte
                    // colours in the second; otherwise the row itself is read as four-byte pixels.
                    // Either way the bytes are blue, green, red, hence the reversed order below.
                    const std::uint8_t* p
                        = frame->format == AV_PIX_FMT_PAL8 ? frame->data[1] + 4 * row[x] : row + 4 * x;
                    out[x] = qRgb(p[2], p[1], p[0]);
                }
            }
            // The image owns its pixels, so the frame can be released right after. The start is
            // converted from the stream's time base to hundredths, the unit clipSSIM looks up.
            shown.push_back({ image, av_rescale_q(frame->best_effort_timestamp, timeBase, { 1, 100 }) });
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(context, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so that it gives out the frames it
    // still holds.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return shown;
}

/// SSIM of the luma of two pictures: 11-tap Gaussian windows (sigma 1.5), as the index is defined. The planes are
/// kept between pictures, since a clip scores dozens of them.
class Similarity {
public:
    Similarity(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_planes(5, std::vector<double>(std::size_t(width) * std::size_t(height)))
        , m_blurred(m_planes)
        , m_across(m_planes[0])
    {
        double sum = 0;
        // Unscaled weights around the middle tap: 1 at i = 5, about 0.80 beside it and 0.004 at
        // the ends.
        for (int i = 0; i < 11; ++i)
            sum += m_taps[std::size_t(i)] = std::exp(-((i - 5) * (i - 5)) / (2 * 1.5 * 1.5));
        // Dividing by the sum, about 3.76, makes the weights add up to 1, so blurring a flat area
        // leaves its value as it was. The middle tap becomes about 0.27.
        for (double& tap : m_taps)
            tap /= sum;
    }

    // Returns the mean index over all pixels, 1 for identical pictures. Both images must have the
    // size given to the constructor and four-byte pixels, as rows are read without a check. Calls
    // overwrite the shared planes, so one object cannot score two pairs at once.
    double operator()(const QImage& a, const QImage& b)
    {
        const auto luma = [](QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); };
        for (int y = 0; y < m_height; ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < m_width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(m_width) + std::size_t(x);
                const double la = luma(rowA[x]), lb = luma(rowB[x]);
                m_planes[0][at] = la;
                m_planes[1][at] = lb;
                m_planes[2][at] = la * la;
                m_planes[3][at] = lb * lb;
                m_planes[4][at] = la * lb;
            }
        }
        // The blur turns each plane into local weighted means: of both lumas, their squares and
        // their product.
        for (std::size_t i = 0; i < 5; ++i)
            blur(m_planes[i], m_blurred[i]);
        const auto &mx = m_blurred[0], &my = m_blurred[1], &sxx = m_blurred[2], &syy = m_blurred[3],
                   &sxy = m_blurred[4];
        // These constants, about 6.5 and 58.5 for a range of 255, keep the quotient below finite
        // and steady where a window is black or flat.
        constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
        double total = 0;
        for (std::size_t i = 0; i < mx.size(); ++i) {
            // Variance as the mean of the squares minus the square of the mean, and covariance
            // likewise, which is why squares and products were blurred as well.
            const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cxy = sxy[i] - mx[i] * my[i];
            total += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2))
                / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
        }
        return total / double(mx.size());
    }

private:
    // The Gaussian is separable, so a pass along the rows and one down the columns take 22
    // products a pixel instead of 121. The first pass goes to m_across, so out must be another
    // buffer.
    void blur(const std::vector<double>& plane, std::vector<double>& out)
    {
        const int w = m_width, h = m_height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                // Past the edge the nearest pixel is repeated: at x = 0 the taps from -5 to 0 all
                // read column 0. The weights thus still add up to 1 at the border.
                for (int k = -5; k <= 5; ++k)
                    sum += m_taps[std::size_t(k + 5)] * plane[std::size_t(y * w + std::clamp(x + k, 0, w - 1))];
                m_across[std::size_t(y * w + x)] = sum;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -5; k <= 5; ++k)
                    sum += m_taps[std::size_t(k + 5)] * m_across[std::size_t(std::clamp(y + k, 0, h - 1) * w + x)];
                out[std::size_t(y * w + x)] = sum;
            }
    }

    int m_width;
    int m_height;
    std::array<double, 11> m_taps {};
    // Has to stay declared before the two members below, whose initialisers copy it to get their
    // sizes.
    std::vector<std::vector<double>> m_planes;
    std::vector<std::vector<double>> m_blurred;
    std::vector<double> m_across;
};

/// Mean SSIM over every instant of the clip against what a viewer shows at that instant.
double clipSSIM(const QString& path, const std::vector<QImage>& frames)
{
    const std::vector<Shown> shown = decode(path);
    // A file without a single frame scores zero instead of reaching the lookups below.
    if (shown.empty())
        return 0;
    Similarity ssim(frames.front().width(), frames.front().height());
    double total = 0;
    std::size_t current = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The moment picture i is due, in hundredths: pictures 1, 2 and 3 fall at 7, 13 and 20.
        const std::int64_t at = std::llround(double(i) * 100.0 / clipRate);
        // Moves on to the last frame that has started by then. Both times only grow, so the index
        // never goes back, and one frame can serve several instants when the file has fewer frames
        // than the clip.
        while (current + 1 < shown.size() && shown[current + 1].start <= at)
            ++current;
        total += ssim(frames[i], shown[current].image);
    }
    return total / double(frames.size());
}

// Decodes and scores the whole file, which is slow, so it belongs after the timed loop and before
// the temporary folder goes.
void report(benchmark::State& state, const QString& path, const std::vector<QImage>& frames)
{
    state.counters["bytes"] = double(QFileInfo(path).size());
    state.counters["SSIM"] = clipSSIM(path, frames);
}

// Creating the encoder and finishing the file are part of the timed work, just as setup and
// trailer are in libavGif.
void encodeOurs(const std::vector<QImage>& frames, const QString& path)
{
    GIFEncoder encoder(path, frames.front().width(), frames.front().height(), clipRate);
    for (const QImage& frame : frames)
        encoder.add(pictureOf(frame));
    benchmark::DoNotOptimize(encoder.finish());
}

/// Encodes the frames with `encode` once per iteration, then reports the last file's bytes and SSIM.
void measure(benchmark::State& state, const std::vector<QImage>& frames,
    void (*encode)(const std::vector<QImage>&, const QString&))
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.gif"));
    for (auto _ : state) {
        // Each iteration writes a new file. The removal is inside the timing, but costs both
        // encoders alike.
        QFile::remove(path);
        encode(frames, path);
    }
    report(state, path, frames);
}

void BM_GifEncodeClip(benchmark::State& state)
{
    measure(state, clip(), encodeOurs);
}
// Wall time is used so that work on other threads and waiting for the file count as well.
BENCHMARK(BM_GifEncodeClip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// FFmpeg's own way to a good GIF, in process and with every default: one palette for the clip from palettegen,
/// paletteuse to map and dither, the gif encoder and muxer.
void libavGif(const std::vector<QImage>& frames, const QString& path)
{
    const int width = frames.front().width();
    const int height = frames.front().height();
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // One tick of the time base is one picture, so a picture's index can serve as its timestamp
    // further down.
    const QByteArray arguments = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/%4:pixel_aspect=1/1")
                                     .arg(width)
                                     .arg(height)
                                     .arg(int(AV_PIX_FMT_BGRA))
                                     .arg(clipRate)
                                     .toLatin1();
    check(avfilter_graph_create_filter(
              &source, avfilter_get_by_name("buffer"), "in", arguments.constData(), nullptr, graph),
        "buffer");
    check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph),
        "buffersink");
    // Named from the caller's side: outputs is the source's open end, which feeds the graph's
    // input "in", and inputs is the sink's, which takes the graph's "out".
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // The names are duplicated because avfilter_inout_free frees them along with the lists.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // The pictures are split in two: one branch is read to its end to make a single palette, the
    // other waits in paletteuse until that palette arrives. The graph therefore holds the whole
    // clip before it gives out a picture.
    check(avfilter_graph_parse_ptr(graph, "split[a][b];[a]palettegen[p];[b][p]paletteuse", &inputs, &outputs, nullptr),
        "graph");
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(avfilter_graph_config(graph, nullptr), "config");

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_PAL8;
    encoder->time_base = { 1, clipRate };
    check(avcodec_open2(encoder, codec, nullptr), "encoder");
    AVFormatContext* muxer = nullptr;
    const QByteArray file = QFile::encodeName(path);
    check(avformat_alloc_output_context2(&muxer, nullptr, "gif", file.constData()), "muxer");
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    check(avio_open(&muxer->pb, file.constData(), AVIO_FLAG_WRITE), "avio");
    // Writing the header may change the stream's time base, so the packets are converted with the
    // value read after this point.
    check(avformat_write_header(muxer, nullptr), "header");

    AVPacket* packet = av_packet_alloc();
    const auto drainEncoder = [&]() {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // From pictures to the muxer's unit: with hundredths, picture 3 at 15 a second becomes
            // 20.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so it can be
            // filled again without an unref.
            check(av_interleaved_write_frame(muxer, packet), "write");
        }
    };
    AVFrame* filtered = av_frame_alloc();
    const auto drainGraph = [&]() {
        while (av_buffersink_get_frame(sink, filtered) >= 0) {
            check(avcodec_send_frame(encoder, filtered), "encode");
            av_frame_unref(filtered);
            drainEncoder();
        }
    };
    AVFrame* input = av_frame_alloc();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Format and size are set anew for each picture, since pushing the frame hands its buffer
        // to the graph and resets its fields. A new buffer each time also keeps waiting pictures
        // from being overwritten.
        input->format = AV_PIX_FMT_BGRA;
        input->width = width;
        input->height = height;
        input->pts = std::int64_t(i);
        check(av_frame_get_buffer(input, 0), "frame");
        // Copied by rows because FFmpeg may pad its rows for alignment, making linesize larger
        // than width × 4.
        for (int y = 0; y < height; ++y)
            std::memcpy(input->data[0] + std::ptrdiff_t(y) * input->linesize[0], frames[i].constScanLine(y),
                std::size_t(width) * 4);
        check(av_buffersrc_add_frame(source, input), "push");
        av_frame_unref(input);
        drainGraph();
    }
    // The null frame marks the end of input. Only then can palettegen finish its palette, so the
    // drain that follows delivers the pictures to the encoder.
    check(av_buffersrc_add_frame(source, nullptr), "end of input");
    drainGraph();
    // The encoder is flushed after the graph is empty, and its last packets are written before the
    // trailer closes the GIF.
    avcodec_send_frame(encoder, nullptr);
    drainEncoder();
    check(av_write_trailer(muxer), "trailer");

    av_frame_free(&input);
    av_frame_free(&filtered);
    av_packet_free(&packet);
    // Closing writes out what is still buffered, so the size read by report is complete. It comes
    // before the muxer is freed, which would not close the file itself.
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    avcodec_free_context(&encoder);
    avfilter_graph_free(&graph);
}

void BM_GifFloorLibav(benchmark::State& state)
{
    measure(state, clip(), libavGif);
}
BENCHMARK(BM_GifFloorLibav)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A GIF of a screen recording at the three export widths (small, medium, large), against the same floor.
void BM_GifEncodeRecording(benchmark::State& state)
{
    // The argument is the picture width. The first width asked for also records the movie, but the
    // clip is ready before measure starts its loop.
    measure(state, recordingClip(int(state.range(0))), encodeOurs);
}
BENCHMARK(BM_GifEncodeRecording)->Arg(480)->Arg(800)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifFloorRecording(benchmark::State& state)
{
    // Takes the same cached pictures as the benchmark above at each width, so the two differ only
    // in the encoder.
    measure(state, recordingClip(int(state.range(0))), libavGif);
}
BENCHMARK(BM_GifFloorRecording)->Arg(480)->Arg(800)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
