#include "CaptureKit/ScreenCaptureService.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenSource.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The service's whole road for one 1920x1080 display (display list, window list, exclusion, grab into a QImage),
// beside the bare shared-memory grab of the same display: the floor it is measured against.
static void BM_CaptureDisplay(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return;
    }
    ScreenCaptureService service(qint32(QCoreApplication::applicationPid()), WindowLevels::current());
    for (auto _ : state) {
        DisplayCapture capture = Async::waitFor(service.captureDisplay(QPointF(10, 10), {}));
        benchmark::DoNotOptimize(capture.image.constBits());
    }
}
BENCHMARK(BM_CaptureDisplay)->Unit(benchmark::kMillisecond);

static void BM_RawShmGrab(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return;
    }
    auto source = Screen::makeX11ScreenSource();
    const QRect display(0, 0, 1920, 1080);
    for (auto _ : state) {
        QImage image = source->grab(display);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RawShmGrab)->Unit(benchmark::kMillisecond);
