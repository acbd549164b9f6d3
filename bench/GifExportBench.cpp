#include "GIFKit/GIFEncoder.h"
#include "NumberedMovie.h"
#include "Platform/Async/Cancellation.h"
#include "Platform/Memory/FreedMemory.h"
#include "Platform/Media/MovieReader.h"
#include "RecordingKit/GIFExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>
#include <vector>

// A GIF of a recording against the work it cannot avoid: decoding and scaling the sampled pictures, and encoding
// them. The export should cost no more than the two apart, plus a tenth.

namespace {

constexpr int exportWidth = 800;
constexpr int exportHeight = 450;

/// Five seconds of 1920 × 1080 at 30 frames per second, busy on every frame.
const QString& movie()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("recording.mp4"));
        NumberedMovie::Options options;
        options.width = 1920;
        options.height = 1080;
        options.frames = 150;
        options.tones = {};
        options.busy = true;
        NumberedMovie::write(file, options);
        return file;
    }();
    return path;
}

/// The pictures a medium GIF shows, decoded and scaled as the export does: every other frame at 15 instants a
/// second.
std::vector<std::vector<std::uint8_t>> decodeAndScale()
{
    std::vector<std::vector<std::uint8_t>> pictures;
    Media::MovieReader reader(movie());
    int index = 0;
    while (const auto picture = reader.next()) {
        if (index++ % 2 == 0)
            pictures.push_back(picture->bgra(exportWidth, exportHeight).bytes);
    }
    return pictures;
}

void BM_GifExport(benchmark::State& state)
{
    movie();
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out.gif"));
    for (auto _ : state) {
        QFile::remove(out);
        const GIFExport::Summary summary = GIFExport::exportNow(movie(), std::nullopt,
            GIFExport::maxWidth(GIFExport::Size::medium, 1920), out, {}, Async::CancellationToken::none());
        benchmark::DoNotOptimize(summary.bytes);
    }
}
BENCHMARK(BM_GifExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifDecodeScaleFloor(benchmark::State& state)
{
    movie();
    for (auto _ : state) {
        const auto pictures = decodeAndScale();
        benchmark::DoNotOptimize(pictures.data());
    }
}
BENCHMARK(BM_GifDecodeScaleFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifExportEncoderFloor(benchmark::State& state)
{
    const auto pictures = decodeAndScale();
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out.gif"));
    for (auto _ : state) {
        QFile::remove(out);
        GIFEncoder encoder(out, exportWidth, exportHeight, 15);
        for (const auto& picture : pictures)
            encoder.add(picture);
        benchmark::DoNotOptimize(encoder.finish());
    }
}
BENCHMARK(BM_GifExportEncoderFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The process's anonymous memory in use, in megabytes: what it allocated, without the pages of its libraries'
/// code, which the system takes back by itself.
double anonymousMegabytes()
{
    double kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "RssAnon: %lf kB", &kilobytes) == 1)
                break;
        std::fclose(status);
    }
    return kilobytes / 1000;
}

/// What a trim window with a GIF export leaves behind once it closes: a player decoding the movie on a thread of its
/// own, the export on the worker pool, then the trim the app does when both have ended. The first window also leaves
/// what a process builds once (decoder tables, thread stacks); every later one should leave nothing.
void BM_GifExportMemory(benchmark::State& state)
{
    movie();
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out.gif"));
    const auto window = [&] {
        std::thread player([] {
            Media::MovieReader reader(movie());
            while (const auto picture = reader.next())
                benchmark::DoNotOptimize(picture->bgra(1280, 720).bytes.data());
        });
        QFile::remove(out);
        QFuture<GIFExport::Summary> exporting = QtConcurrent::run([&] {
            return GIFExport::exportNow(movie(), std::nullopt, GIFExport::maxWidth(GIFExport::Size::medium, 1920),
                out, {}, Async::CancellationToken::none());
        });
        exporting.waitForFinished();
        player.join();
        Memory::returnFreedMemory();
    };
    constexpr int windows = 4;
    for (auto _ : state) {
        Memory::returnFreedMemory();
        const double before = anonymousMegabytes();
        window();
        const double afterFirst = anonymousMegabytes();
        for (int i = 1; i < windows; ++i)
            window();
        state.counters["first_left_MB"] = afterFirst - before;
        state.counters["each_later_left_MB"] = (anonymousMegabytes() - afterFirst) / (windows - 1);
    }
}
BENCHMARK(BM_GifExportMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
