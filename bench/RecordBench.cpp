// A recording of a 1080p screen repainted whole at 60 Hz (bench/helper/RepaintScreen.cpp), at 30 frames a second
// with the pointer and both sounds, beside the bare loop it is measured against: a shared-memory grab, the colour
// conversion and the H.264 encoder, at the same pace, of the same screen, in the same run. Both report the CPU time
// the process spent per recorded second, and the bit rate that came out. Most of the CPU is the encoder's, and its
// cost follows how much of each picture it codes: on this scrolling screen nearly every block is skipped (~1 Mb/s),
// and a recording whose rate is many times the bare loop's codes whole pictures (pictures that are not clean shifts
// of each other, such as ones converted with differing colour numbers). The recording's rate is its file's, sound
// (0.26 Mb/s) and boxes included.
#include "BareRecording.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenSource.h"
#include "RecordingKit/ScreenRecorder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>

namespace {

constexpr int seconds = 10;
constexpr int frameRate = 30;
constexpr int encoderThreads = 2;

using BareRecording::cpuSeconds;

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/// The repainting screen, up for the life of the object.
class RepaintingScreen {
public:
    bool show(benchmark::State& state)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            state.SkipWithError("needs the X session (scripts/bench.sh)");
            return false;
        }
        m_process.start(QStringLiteral(REPAINT_SCREEN), {});
        if (!m_process.waitForReadyRead(20000) || m_process.readLine().trimmed() != "ready") {
            state.SkipWithError("the repainting screen did not come up");
            return false;
        }
        return true;
    }
    ~RepaintingScreen()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

void BM_GrabConvertEncodeFloor(benchmark::State& state)
{
    RepaintingScreen screen;
    if (!screen.show(state))
        return;
    BareRecording::ScreenGrab bare;
    const int width = bare.width, height = bare.height;
    AVCodecContext* encoder = BareRecording::openEncoder(width, height, frameRate, encoderThreads);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
        SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
        0, 1 << 16, 1 << 16);

    int64_t pts = 0;
    for (auto _ : state) {
        int64_t bytes = 0;
        const double before = cpuSeconds();
        const long long start = nowNs();
        for (int k = 0; k < seconds * frameRate; ++k) {
            const long long deadline = start + k * 1000000000LL / frameRate;
            const timespec at { time_t(deadline / 1000000000LL), long(deadline % 1000000000LL) };
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            bare.grab();
            av_frame_make_writable(frame);
            const uint8_t* source[4] = { bare.pixels, nullptr, nullptr, nullptr };
            const int stride[4] = { width * 4, 0, 0, 0 };
            sws_scale(scaler, source, stride, 0, height, frame->data, frame->linesize);
            frame->pts = pts;
            pts += 90000 / frameRate;
            avcodec_send_frame(encoder, frame);
            while (avcodec_receive_packet(encoder, packet) == 0) {
                bytes += packet->size;
                av_packet_unref(packet);
            }
        }
        state.counters["cpu_per_second"] = (cpuSeconds() - before) / seconds;
        state.counters["dropped"] = 0;
        state.counters["kbps"] = double(bytes) * 8 / 1000 / seconds;
    }
    avcodec_send_frame(encoder, nullptr);
    while (avcodec_receive_packet(encoder, packet) == 0)
        av_packet_unref(packet);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
}
BENCHMARK(BM_GrabConvertEncodeFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Record1080p30(benchmark::State& state)
{
    RepaintingScreen screen;
    if (!screen.show(state))
        return;
    QTemporaryDir folder;
    const Screen::Monitor display = Screen::makeX11ScreenSource()->shareableContent(false).displays.first();
    RecordingPreferences preferences;
    preferences.frameRate = RecordingFrameRate::thirty;
    preferences.resolution = RecordingResolution::sharp;
    preferences.showsPointer = true;
    preferences.showsClicks = true;
    preferences.recordsSystemAudio = true;
    ScreenRecorder::Services services = ScreenRecorder::Services::system();
    services.writer.assetWriters = Media::makeFFmpegAssetWriterFactory(encoderThreads);
    for (auto _ : state) {
        ScreenRecorder recorder(*RecordingTarget::wholeDisplay(display.displayID, QRectF(display.nativeRect), 1),
            preferences, {}, QUrl::fromLocalFile(folder.filePath("bench.mp4")), QStringLiteral("vantorelle_microphone"),
            qint32(QCoreApplication::applicationPid()), services);
        Async::waitFor(recorder.prepare());
        Async::waitFor(recorder.waitForFirstFrame(std::chrono::seconds(1)));
        const double before = cpuSeconds();
        Async::waitFor(recorder.begin());
        // The event loop sleeps between events, as the app's does.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const VideoFileWriter::Summary summary = Async::waitFor(recorder.finish());
        // Per second of the movie: the event loop hands back a little later than asked.
        state.counters["cpu_per_second"] = (cpuSeconds() - before) / summary.duration.seconds();
        state.counters["dropped"] = summary.dropped;
        state.counters["frames"] = summary.frames;
        state.counters["kbps"] = double(QFileInfo(folder.filePath("bench.mp4")).size()) * 8 / 1000 / summary.duration.seconds();
        QFile::remove(folder.filePath("bench.mp4"));
    }
}
BENCHMARK(BM_Record1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
