// The picture quality a recording buys with its bytes and its CPU, beside libx264's `veryfast` preset at its
// defaults (High profile, B-frames, look-ahead) at the same bit rate: the floor is what a plain FFmpeg encode of
// the same clip gives. The clip is a desktop at 1080p30: text scrolling in an editor, a window dragged over it and
// a video playing in a corner. Both encoders take the same YCbCr pictures (the writer's own conversion), so
// SSIM (of the luma, against those pictures) judges the encoders alone. CPU is the process's, per second of
// clip, drawing the clip left out.
#include "Platform/Media/AssetWriter.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

// Named, not anonymous: the benchmarks are built as one unity source, where helpers of the same name would meet.
namespace VideoQualityBench {

// The picture size fixes the layout of every luma plane here. One plane is 1920 × 1080 = 2,073,600
// bytes, one byte a pixel and no padding between rows.
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frameRate = 30;
// 120 pictures, four seconds of clip. The CPU and bit rate figures are divided by these four
// seconds, so they stay comparable if the length changes.
constexpr int frames = 4 * frameRate;
// Given to both encoders, so that neither gets more threads than the other.
constexpr int encoderThreads = 2;
/// The recording's average bit rate for this size and rate.
const int64_t bitRate = int64_t(std::clamp(double(int64_t(width) * height * frameRate) * 0.08, 2e6, 40e6));

// User plus system time of the whole process, so work on the encoders' own threads counts as well.
// A single reading means little: callers subtract one taken before the work from one taken after
// it.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Frame `k` of the desktop clip.
QImage desktop(int k)
{
    // The image starts with undefined pixels; the wallpaper fill below covers all of them. The
    // drawing depends on `k` alone, so the clip has the same content each time it is made.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wallpaper(0, 0, width, height);
    wallpaper.setColorAt(0, QColor(38, 70, 110));
    wallpaper.setColorAt(1, QColor(90, 40, 80));
    p.fillRect(image.rect(), wallpaper);

    // An editor whose text scrolls by two pixels a picture.
    const QRect editor(60, 60, 1100, 960);
    p.fillRect(editor, Qt::white);
    // Keeps the text ten pixels inside the editor's edges, since the loop below also draws lines
    // that are only partly in view. It has to be lifted again before anything outside the editor
    // is drawn.
    p.setClipRect(editor.adjusted(10, 10, -10, -10));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(16);
    p.setFont(font);
    const int lineHeight = 20;
    const int scrolled = k * 2;
    for (int line = scrolled / lineHeight; line < (scrolled + editor.height()) / lineHeight + 1; ++line) {
        p.setPen(line % 7 == 0 ? QColor(0, 90, 160) : QColor(30, 30, 30));
        const QString text = QStringLiteral("%1  auto value%2 = compute(frame[%3], offset + %4); // step %5")
                                 .arg(line, 4)
                                 .arg(line % 13)
                                 .arg(line * 7 % 101)
                                 .arg(line * 3)
                                 .arg(line % 5);
        p.drawText(editor.left() + 14, editor.top() + 24 + line * lineHeight - scrolled, text);
    }
    p.setClipping(false);

    // A video playing: smooth colour moving under a bouncing ball.
    const QRect video(1240, 80, 640, 360);
    QLinearGradient sky(video.topLeft(), video.bottomRight());
    const double phase = k * 0.07;
    // `fmod` wraps the hue, because `fromHsvF` takes it only from 0 to 1. At k = 119 the phase is
    // 8.33, which gives hue 0.833 here and 1.233, wrapped to 0.233, for the other end.
    sky.setColorAt(0, QColor::fromHsvF(std::fmod(phase * 0.1, 1.0), 0.6, 0.9));
    sky.setColorAt(1, QColor::fromHsvF(std::fmod(phase * 0.1 + 0.4, 1.0), 0.7, 0.5));
    p.fillRect(video, sky);
    p.setBrush(QColor(250, 220, 60));
    p.setPen(Qt::NoPen);
    // The centre moves between 40 and 40 + 520 pixels from the video's left edge. With a radius of
    // 40 the ball never leaves the video; the height works the same way with 240 pixels of travel.
    const int ballX = video.left() + 40 + int(std::abs(std::sin(phase)) * (video.width() - 120));
    const int ballY = video.top() + 40 + int(std::abs(std::cos(phase * 1.3)) * (video.height() - 120));
    p.drawEllipse(QPoint(ballX, ballY), 40, 40);

    // A window dragged across the screen.
    const QRect window(200 + k * 9, 300 + k * 3, 560, 380);
    p.fillRect(window, QColor(236, 236, 236));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 32)), QColor(60, 60, 64));
    p.setPen(Qt::white);
    p.drawText(window.left() + 12, window.top() + 22, QStringLiteral("Settings"));
    p.setPen(QColor(20, 20, 20));
    for (int row = 0; row < 12; ++row)
        p.drawText(window.left() + 20, window.top() + 64 + row * 26, QStringLiteral("Option %1: enabled").arg(row));
    return image;
}

/// The clip as the writer converts it: BT.709 video range, 4:2:0. Only the luma is kept for judging.
struct Clip {
    // Kept as RGB because each benchmark has its encoder's input converted inside the measured CPU
    // time. At about 8.3 MB a picture, 120 of them take roughly 1 GB, so memory grows quickly with
    // `frames`.
    std::vector<QImage> pictures;
    // Entry `k` belongs to picture `k`; the judging relies on that order.
    std::vector<std::vector<uint8_t>> luma;

    Clip()
    {
        for (int k = 0; k < frames; ++k)
            pictures.push_back(desktop(k));
        // BGR0 is how `Format_RGB32` lies in memory on a little-endian machine: blue, green, red,
        // then an unused byte.
        SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        // Full-range RGB in (1), video-range BT.709 out (0), with brightness 0 and contrast and
        // saturation at 1.0 in 16.16 fixed point. The floor's benchmark repeats these arguments
        // and must keep them equal, or its SSIM would also measure a difference in conversion.
        sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
            0, 1 << 16, 1 << 16);
        for (const QImage& picture : pictures) {
            AVFrame* frame = yuv(sws, picture);
            std::vector<uint8_t> y(size_t(width) * height);
            // Copied row by row because `linesize` may be larger than the width; the padding is
            // dropped here.
            for (int row = 0; row < height; ++row)
                std::memcpy(y.data() + size_t(row) * width, frame->data[0] + size_t(row) * frame->linesize[0], width);
            luma.push_back(std::move(y));
            av_frame_free(&frame);
        }
        sws_freeContext(sws);
    }

    // Returns a new frame that the caller must free. Each picture gets its own buffer, so an
    // encoder still holding a reference to an earlier one never sees it overwritten.
    static AVFrame* yuv(SwsContext* sws, const QImage& picture)
    {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        // Sizes the planes from the format, width and height, so those must be set first.
        av_frame_get_buffer(frame, 0);
        const uint8_t* source[4] = { picture.constBits(), nullptr, nullptr, nullptr };
        const int stride[4] = { int(picture.bytesPerLine()), 0, 0, 0 };
        sws_scale(sws, source, stride, 0, height, frame->data, frame->linesize);
        return frame;
    }
};

const Clip& clip()
{
    // Built on the first call and shared by both benchmarks. Each calls `clip()` before its first
    // CPU reading, which keeps the drawing out of the figures.
    static const Clip made;
    return made;
}

/// Mean SSIM of two luma planes over 8 × 8 windows every 4 pixels (the usual constants for 8-bit samples).
double ssim(const std::vector<uint8_t>& a, const uint8_t* b, int bStride)
{
    // The constants also keep the division defined on flat windows: two equal black windows give
    // c1 · c2 / (c1 · c2) = 1.
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    // Windows overlap by half, and the bounds keep each one inside the picture: 479 across by 269
    // down, 128,851 in all.
    for (int y = 0; y + 8 <= height; y += 4)
        for (int x = 0; x + 8 <= width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    // `a` is packed at `width` bytes a row, while `b` comes straight from a
                    // decoder and has its own stride.
                    const double va = a[size_t(y + j) * width + size_t(x + i)];
                    const double vb = b[ptrdiff_t(y + j) * bStride + x + i];
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            const double ma = sa / 64, mb = sb / 64;
            // Variance is the mean of the squares less the square of the mean, and the covariance
            // likewise, so one pass over the window is enough. Flat windows of 100 and 110 have
            // none of either, and score (22000 + c1) / (22100 + c1), about 0.995.
            const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return sum / windows;
}

/// Decodes H.264 packets in order, handing each picture's luma to `picture`.
class Decoder {
public:
    // Without `parameters` the decoder must find the stream's parameter sets in the packets
    // themselves. An MP4 file can keep them in its header, so they are passed in here and copied
    // before the codec is opened.
    explicit Decoder(const AVCodecParameters* parameters = nullptr)
    {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(h264);
        if (parameters)
            avcodec_parameters_to_context(m_context, parameters);
        m_context->thread_count = 1;
        avcodec_open2(m_context, h264, nullptr);
        m_frame = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    void decode(const AVPacket* packet, const std::function<void(const AVFrame*)>& picture)
    {
        // A null packet starts the flush, which brings out the pictures still held for reordering;
        // nothing can be decoded after it.
        avcodec_send_packet(m_context, packet);
        // One packet may give no picture or several. Pictures come out in display order, not
        // packet order, which lets callers match them to the clip by counting.
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            // The frame is valid only during the call: it is released right after and reused for
            // the next picture.
            picture(m_frame);
            av_frame_unref(m_frame);
        }
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
};

struct Outcome {
    double ssim = 0;
    // Pictures decoded so far, and so also the index of the next reference plane in `Clip::luma`.
    int pictures = 0;
    // The floor adds up bare H.264 packets, while the recording takes the size of its whole file,
    // container included.
    int64_t bytes = 0;
    double cpuPerSecond = 0;
};

void report(benchmark::State& state, const Outcome& outcome)
{
    state.counters["ssim"] = outcome.ssim;
    state.counters["pictures"] = outcome.pictures;
    // For example, 2,488,320 bytes over the four seconds are 4976.64 kbit/s, exactly the `bitRate`
    // asked for.
    state.counters["kbps"] = double(outcome.bytes) * 8 / 1000 / (double(frames) / frameRate);
    state.counters["cpu_per_second"] = outcome.cpuPerSecond;
}

/// libx264 `veryfast` at its defaults and the recording's bit rate, fed the same pictures as fast as it takes them.
void BM_DesktopClipVeryfastFloor(benchmark::State& state)
{
    const Clip& c = clip();
    for (auto _ : state) {
        // The encoder's closing statistics stay out of the report.
        av_log_set_level(AV_LOG_ERROR);
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* encoder = avcodec_alloc_context3(x264);
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one picture, so `pts = k` below places picture `k` at k / 30 s.
        encoder->time_base = AVRational { 1, frameRate };
        encoder->framerate = AVRational { frameRate, 1 };
        encoder->bit_rate = bitRate;
        encoder->thread_count = encoderThreads;
        encoder->colorspace = AVCOL_SPC_BT709;
        // Private options have to be set before `avcodec_open2`, which sets the encoder up from
        // them.
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
        av_opt_set(encoder->priv_data, "profile", "high", 0);
        SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
            0, 1 << 16, 1 << 16);
        std::vector<AVPacket*> packets;
        const double before = cpuSeconds();
        avcodec_open2(encoder, x264, nullptr);
        AVPacket* packet = av_packet_alloc();
        // Takes out whatever is ready. Look-ahead and B-frames hold packets back, so the first
        // calls may find none. Each packet is cloned because `packet` is reused; the clones are
        // freed once decoded.
        const auto receive = [&] {
            while (avcodec_receive_packet(encoder, packet) == 0)
                packets.push_back(av_packet_clone(packet));
        };
        for (int k = 0; k < frames; ++k) {
            AVFrame* frame = Clip::yuv(sws, c.pictures[size_t(k)]);
            frame->pts = k;
            avcodec_send_frame(encoder, frame);
            av_frame_free(&frame);
            receive();
        }
        // A null frame ends the input and makes the encoder give up the packets it still holds.
        // Without it the end of the clip would be missing.
        avcodec_send_frame(encoder, nullptr);
        receive();
        // Read before any decoding, so judging is not charged to the encoder. The benchmark's own
        // time does include the judging; `cpu_per_second` is the figure for the encoder.
        const double cpu = cpuSeconds() - before;

        Outcome outcome;
        outcome.cpuPerSecond = cpu / (double(frames) / frameRate);
        Decoder fresh;
        double total = 0;
        for (AVPacket* p : packets) {
            outcome.bytes += p->size;
            fresh.decode(p, [&](const AVFrame* f) {
                // Pictures beyond the clip are counted but not scored, as they have no reference
                // plane.
                if (outcome.pictures < frames)
                    total += ssim(c.luma[size_t(outcome.pictures)], f->data[0], f->linesize[0]);
                ++outcome.pictures;
            });
            av_packet_free(&p);
        }
        fresh.decode(nullptr, [&](const AVFrame* f) {
            if (outcome.pictures < frames)
                total += ssim(c.luma[size_t(outcome.pictures)], f->data[0], f->linesize[0]);
            ++outcome.pictures;
        });
        // `max` avoids a division by zero when nothing was decoded. Matching is by count, so one
        // lost picture would set all later ones against the wrong reference: read `ssim` only when
        // `pictures` is 120.
        outcome.ssim = total / std::max(1, outcome.pictures);
        report(state, outcome);
        av_packet_free(&packet);
        sws_freeContext(sws);
        avcodec_free_context(&encoder);
    }
}
BENCHMARK(BM_DesktopClipVeryfastFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// The recording's writer at its average bit rate, with the same pictures, then its file read back.
void BM_DesktopClipRecorded(benchmark::State& state)
{
    const Clip& c = clip();
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("clip.mp4"));
        Media::AssetWriterSettings settings;
        settings.path = path;
        settings.video.width = width;
        settings.video.height = height;
        settings.video.expectedFrameRate = frameRate;
        settings.video.rateControl = Media::VideoSettings::RateControl::averageBitRate;
        settings.video.averageBitRate = bitRate;
        settings.video.maxKeyFrameIntervalSeconds = 2;
        const double before = cpuSeconds();
        auto writer = Media::makeFFmpegAssetWriterFactory(encoderThreads)->startWriting(settings, false);
        // The session starts at 1000 s instead of zero, and the samples are stamped from there:
        // picture 30 is at 1001 s.
        const Media::MediaTime start(1000, 1);
        writer->startSession(start);
        for (int k = 0; k < frames; ++k) {
            const QImage& picture = c.pictures[size_t(k)];
            Media::VideoSample sample;
            // Points into the clip's own picture without copying it; the clip lives until the
            // program ends.
            sample.pixels = Media::PixelBuffer { picture.constBits(), picture.bytesPerLine(), width, height, nullptr };
            sample.timing.presentationTimeStamp = start + Media::MediaTime(k, frameRate);
            // A refused sample is offered again until it is taken, so no picture is skipped.
            // Sleeping between tries keeps the waiting from adding much CPU time.
            while (!writer->appendVideo(sample))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer->markVideoAsFinished();
        // One picture's length past the last timestamp: 1000 + 120 / 30 = 1004 s, which leaves the
        // last picture its full duration.
        writer->endSession(start + Media::MediaTime(frames, frameRate));
        std::atomic<bool> done = false;
        writer->finishWriting([&done] { done = true; });
        // The callback writes to `done` by reference, so this scope must not be left before it has
        // run. Waiting also brings the writer's remaining work into the CPU reading below.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double cpu = cpuSeconds() - before;
        writer.reset();

        Outcome outcome;
        outcome.cpuPerSecond = cpu / (double(frames) / frameRate);
        outcome.bytes = QFileInfo(path).size();
        AVFormatContext* format = nullptr;
        const QByteArray file = path.toLocal8Bit();
        if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0
            || avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("the recording does not read back");
            return;
        }
        // Stream 0 is taken to be the video, here and in the packet loop below.
        Decoder decoder(format->streams[0]->codecpar);
        double total = 0;
        const auto judge = [&](const AVFrame* f) {
            if (outcome.pictures < frames)
                total += ssim(c.luma[size_t(outcome.pictures)], f->data[0], f->linesize[0]);
            ++outcome.pictures;
        };
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == 0)
                decoder.decode(packet, judge);
            // Needed for packets of other streams too, since each read fills `packet` with a new
            // reference.
            av_packet_unref(packet);
        }
        // Flushes the last reordered pictures; without it they would be missing from both the
        // count and the score.
        decoder.decode(nullptr, judge);
        av_packet_free(&packet);
        avformat_close_input(&format);
        outcome.ssim = total / std::max(1, outcome.pictures);
        report(state, outcome);
    }
}
BENCHMARK(BM_DesktopClipRecorded)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace VideoQualityBench
