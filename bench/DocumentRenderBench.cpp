// Rendering an annotated document, against drawing its image alone into a bitmap of the same size.
#include "BenchDocuments.h"

#include <benchmark/benchmark.h>

namespace {

using BenchDocuments::busyDocument;
using BenchDocuments::retinaCapture;

void BM_RenderDocument(benchmark::State& state)
{
    const QImage& image = retinaCapture();
    const AnnotationDocument document = busyDocument();
    for (auto _ : state) {
        // A fresh set of redaction copies every time, as every render makes its own.
        const auto rendered = DocumentRenderer::render(document, image);
        benchmark::DoNotOptimize(rendered->constBits());
    }
    state.counters["annotations"] = double(document.annotations.size());
}
BENCHMARK(BM_RenderDocument)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DrawImageOnly(benchmark::State& state)
{
    const QImage& image = retinaCapture();
    for (auto _ : state) {
        QImage target(image.size(), image.format());
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawImageOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
