// One pointer-move step of dragging an arrow on the annotation layer, against drawing the same document's
// annotations alone in the canvas's form: a drag step should cost no more than the annotations' own drawing, which
// means no step redraws the image or makes the redaction copies again.
#include "BenchDocuments.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"

#include <benchmark/benchmark.h>

namespace {

using BenchDocuments::busyDocument;
using BenchDocuments::retinaCapture;

/// The layer's target: the canvas repaints it whole, cleared, at document size.
QImage layerTarget(const QImage& image)
{
    return QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
}

void paintLayer(QImage& target, const std::function<void(QPainter&)>& draw)
{
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    draw(painter);
}

void BM_AnnotationLayer(benchmark::State& state)
{
    const QImage& image = retinaCapture();
    const AnnotationDocument document = busyDocument();
    RedactionImages images(image, document.scale);
    QImage target = layerTarget(image);
    const auto draw = [&](QPainter& painter) {
        DocumentRenderer::drawAnnotations(document, images, false, std::nullopt, painter);
    };
    // The canvas keeps its redaction copies for its whole life; they are made before the first frame.
    paintLayer(target, draw);
    for (auto _ : state) {
        paintLayer(target, draw);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_AnnotationLayer)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DragFrame(benchmark::State& state)
{
    const QImage& image = retinaCapture();
    AnnotationDocument document = busyDocument();
    EditorModel model(document, EditorDefaults(), false);
    AnnotationView view(&model, image);
    // Shown at fit on a 1440-point-wide window: one screen point is about two units.
    view.setScreenPointSize(2);
    QImage target = layerTarget(image);
    const auto draw = [&](QPainter& painter) { view.drawCanvas(painter); };
    paintLayer(target, draw);

    // Press on the middle of the first arrow: the drag moves it.
    const auto arrow = std::find_if(document.annotations.cbegin(), document.annotations.cend(),
        [](const Annotation& a) { return a.shape.kind() == AnnotationShape::Kind::arrow; });
    const QPointF middle = (arrow->shape.segment()->from + arrow->shape.segment()->to) / 2;
    model.setTool(EditorTool::select);
    view.interactor().pointerDown(1, middle);
    if (!view.drag() || !std::holds_alternative<AnnotationInteractor::Move>(*view.drag())) {
        state.SkipWithError("the press did not start moving the arrow");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        view.interactor().dragTo(false, middle + QPointF(++step % 2 ? 3 : 0, 0));
        paintLayer(target, draw);
        benchmark::DoNotOptimize(target.constBits());
    }
    view.interactor().endDrag();
    state.counters["annotations"] = double(document.annotations.size());
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
