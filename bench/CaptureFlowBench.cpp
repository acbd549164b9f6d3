// A full-screen capture through the coordinator to a PNG file and the clipboard, as the user's shortcut runs it, of a
// busy desktop (bench/helper/BusyScreen.cpp).
#include "CaptureKit/ImageEncoder.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "Platform/Async/Run.h"

#include "BusyScreenProcess.h"
#include "CaptureFlowRig.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using BenchScreens::BusyScreen;

void BM_FullScreenCaptureToFile(benchmark::State& state)
{
    BusyScreen busy;
    if (!busy.showFor(state))
        return;
    BenchCapture::CaptureFlowRig rig;
    qint64 bytes = 0;
    for (auto _ : state) {
        Async::waitFor(rig.coordinator->captureFullScreen(QPointF(10, 10)));
        state.PauseTiming();
        bytes = rig.clearCaptures();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
    if (rig.alerts.shown > 0)
        state.SkipWithError("a capture step failed");
}

// The PNG encode alone of the same busy desktop: most of the time above, and the part that decides the file's size.
void BM_EncodeBusyScreenPng(benchmark::State& state)
{
    BusyScreen busy;
    if (!busy.showFor(state))
        return;
    ScreenCaptureService capturer(qint32(::getpid()), WindowLevels::current());
    const DisplayCapture capture = Async::waitFor(capturer.captureDisplay(QPointF(10, 10), {}));
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageEncoder::encode(capture.image, ImageFormat::png, false, capture.scale).size();
    state.counters["file_bytes"] = double(bytes);
}

} // namespace

// Timed in real time: the coordinator's own thread mostly waits for the capture and the encoder.
BENCHMARK(BM_FullScreenCaptureToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EncodeBusyScreenPng)->Unit(benchmark::kMillisecond)->UseRealTime();
