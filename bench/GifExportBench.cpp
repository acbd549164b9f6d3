#include "GIFKit/GIFEncoder.h"
#include "NumberedMovie.h"
#include "Platform/Async/Cancellation.h"
#include "Platform/Media/MovieReader.h"
#include "RecordingKit/GIFExport.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace
