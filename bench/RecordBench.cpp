// A recording of a 1080p screen repainted whole at 60 Hz (bench/helper/RepaintScreen.cpp), at 30 frames a second
// with the pointer and both sounds, beside the bare loop it is measured against: a shared-memory grab, the colour
// conversion and the H.264 encoder, at the same pace, of the same screen, in the same run. Both report the CPU time
// the process spent per recorded second, and the bit rate that came out. Most of the CPU is the encoder's, and its
// cost follows how much of each picture it codes: on this scrolling screen nearly every block is skipped (~1 Mb/s),
// and a recording whose rate is many times the bare loop's codes whole pictures (pictures that are not clean shifts
// of each other, such as ones converted with differing colour numbers). The recording's rate is its file's, sound
// (0.26 Mb/s) and boxes included.
#include "BareRecording.h"
#include "RepaintingScreen.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenSource.h"
#include "RecordingKit/ScreenRecorder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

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

using BenchScreens::RepaintingScreen;

void BM_GrabConvertEncodeFloor(benchmark::State& state)
{
    RepaintingScreen screen;
    if (!screen.show(state))
        return;
    BareRecording::ScreenGrab bare;
    BareRecording::Encoding encoding(bare.width, bare.height, frameRate, encoderThreads);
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
            bytes += encoding.encode(bare.pixels, pts);
            pts += 90000 / frameRate;
        }
        state.counters["cpu_per_second"] = (cpuSeconds() - before) / seconds;
        state.counters["dropped"] = 0;
        state.counters["kbps"] = double(bytes) * 8 / 1000 / seconds;
    }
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
