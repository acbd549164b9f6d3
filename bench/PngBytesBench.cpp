// The size of the PNG a capture is saved as, against the smallest file libpng makes of the same pixels with any of
// its standard settings (compression levels 6 to 9, each with every filter choice), on three desktops: the busy one
// of the capture benchmarks, a page of reading and a photograph. The counter `ratio` is ours over that floor.
#include "CaptureKit/ImageEncoder.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "Platform/Async/Run.h"

#include "BusyScreenProcess.h"
#include "LibpngFloor.h"

#include <benchmark/benchmark.h>

#include <limits>

#include <unistd.h>

namespace {

struct PngFloor {
    qsizetype bytes = std::numeric_limits<qsizetype>::max();
    int level = 0;
    int filters = 0;
};

PngFloor smallestLibpngFile(const QImage& image)
{
    const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
    PngFloor floor;
    for (int level = 6; level <= 9; ++level) {
        for (const int filters : { PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                 PNG_ALL_FILTERS }) {
            const qsizetype bytes = LibpngFloor::write(rgb32, level, filters).size();
            if (bytes > 0 && bytes < floor.bytes)
                floor = PngFloor { bytes, level, filters };
        }
    }
    return floor;
}

void BM_PngBytesAgainstLibpng(benchmark::State& state, const char* scene)
{
    BenchScreens::BusyScreen screen { QString::fromLatin1(scene) };
    if (!screen.showFor(state))
        return;
    ScreenCaptureService capturer(qint32(::getpid()), WindowLevels::current());
    const DisplayCapture capture = Async::waitFor(capturer.captureDisplay(QPointF(10, 10), {}));
    const PngFloor floor = smallestLibpngFile(capture.image);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = ImageEncoder::encode(capture.image, ImageFormat::png, false, capture.scale).size();
    state.counters["file_bytes"] = double(bytes);
    state.counters["floor_bytes"] = double(floor.bytes);
    state.counters["floor_level"] = floor.level;
    state.counters["floor_filters"] = floor.filters;
    state.counters["ratio"] = double(bytes) / double(floor.bytes);
}

} // namespace

// Timed in real time: the encoder works on threads of its own.
BENCHMARK_CAPTURE(BM_PngBytesAgainstLibpng, busy, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngBytesAgainstLibpng, text, "text")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngBytesAgainstLibpng, photo, "photo")->Unit(benchmark::kMillisecond)->UseRealTime();
