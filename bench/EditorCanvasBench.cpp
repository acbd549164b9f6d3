// One pointer-move step of dragging an arrow on the annotation layer, against drawing the same document's
// annotations alone in the canvas's form: a drag step should cost no more than the annotations' own drawing, which
// means no step redraws the image or makes the redaction copies again.
// Then the whole canvas at fit: one arrow drag step (model change, refresh, synchronous repaint of the window)
// against the same repaint with nothing changed; the image and the preview are cached, so only the annotation
// layer should be drawn again, and a drag step should cost at most twice an idle repaint.
#include "BenchDocuments.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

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

/// Presses on the middle of the document's first arrow with the select tool, which starts moving it; answers the
/// press point, or none (the benchmark then reports an error).
std::optional<QPointF> pressFirstArrow(EditorModel& model, AnnotationView& view, benchmark::State& state)
{
    const QList<Annotation>& annotations = model.document().annotations;
    const auto arrow = std::find_if(annotations.cbegin(), annotations.cend(),
        [](const Annotation& a) { return a.shape.kind() == AnnotationShape::Kind::arrow; });
    if (arrow == annotations.cend()) {
        state.SkipWithError("the document has no arrow");
        return std::nullopt;
    }
    const QPointF middle = (arrow->shape.segment()->from + arrow->shape.segment()->to) / 2;
    model.setTool(EditorTool::select);
    view.interactor().pointerDown(1, middle);
    if (!view.drag() || !std::holds_alternative<AnnotationInteractor::Move>(*view.drag())) {
        state.SkipWithError("the press did not start moving the arrow");
        return std::nullopt;
    }
    return middle;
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

    const std::optional<QPointF> middle = pressFirstArrow(model, view, state);
    if (!middle)
        return;
    int step = 0;
    for (auto _ : state) {
        view.interactor().dragTo(false, *middle + QPointF(++step % 2 ? 3 : 0, 0));
        paintLayer(target, draw);
        benchmark::DoNotOptimize(target.constBits());
    }
    view.interactor().endDrag();
    state.counters["annotations"] = double(document.annotations.size());
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

/// The whole canvas in a 1440 × 900 window at fit, as an editor shows a Retina capture.
struct ShownCanvas {
    EditorModel model { busyDocument(), EditorDefaults(), false };
    EditorCanvasView canvas { &model, retinaCapture() };
    ShownCanvas()
    {
        canvas.resize(1440, 900);
        canvas.show();
        // Until the window is on the screen, a repaint draws nothing.
        QElapsedTimer waited;
        waited.start();
        while (!(canvas.windowHandle() && canvas.windowHandle()->isExposed()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        canvas.fitToWindow();
        // The first frame fills the caches of the image and the preview.
        canvas.viewport()->repaint();
    }
    /// One frame: the queued refresh and the scene's own update (a change marks the annotation layer dirty, which
    /// schedules a paint; with nothing changed the same paint is asked for), then a synchronous repaint.
    void repaint(bool changed)
    {
        if (!changed)
            canvas.annotationView()->update();
        QCoreApplication::processEvents();
        canvas.viewport()->repaint();
    }
};

void BM_CanvasIdleRepaint(benchmark::State& state)
{
    ShownCanvas shown;
    for (auto _ : state)
        shown.repaint(false);
    state.counters["magnification"] = shown.canvas.magnification();
}
BENCHMARK(BM_CanvasIdleRepaint)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_CanvasDragRepaint(benchmark::State& state)
{
    ShownCanvas shown;
    AnnotationView& layer = *shown.canvas.annotationView();
    const std::optional<QPointF> middle = pressFirstArrow(shown.model, layer, state);
    if (!middle)
        return;
    int step = 0;
    for (auto _ : state) {
        layer.interactor().dragTo(false, *middle + QPointF(++step % 2 ? 3 : 0, 0));
        shown.repaint(true);
    }
    layer.interactor().endDrag();
    state.counters["annotations"] = double(shown.model.document().annotations.size());
}
BENCHMARK(BM_CanvasDragRepaint)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

} // namespace
