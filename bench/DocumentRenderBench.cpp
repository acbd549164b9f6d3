// Rendering an annotated document, against drawing its image alone into a bitmap of the same size.
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/DocumentRenderer.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// In pixels; at the document's scale of 2 this is a screen of 1440×900. The image and the
// annotations' positions both go by these numbers.
constexpr int width = 2880;
constexpr int height = 1800;

// A double-density screen: a gradient wallpaper, two windows, lines of text.
const QImage& retinaCapture()
{
    // Painted at the first call and kept. It cannot be a global, as drawing text needs the
    // QApplication that main() makes first.
    static const QImage image = [] {
        QImage result(width, height, QImage::Format_RGB32);
        QPainter painter(&result);
        QLinearGradient wallpaper(0, 0, width, height);
        wallpaper.setColorAt(0, QColor(32, 74, 135));
        wallpaper.setColorAt(1, QColor(196, 120, 64));
        painter.fillRect(result.rect(), wallpaper);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(26);
        painter.setFont(font);
        // The second window covers the lower right part of the first. In each, the first baseline
        // lies 100 below the top, clear of the 56 high title bar; the first window gets 29 lines,
        // from y 190 to 1198.
        for (const QRect& window : { QRect(120, 90, 1650, 1140), QRect(1350, 450, 1350, 1050) }) {
            painter.fillRect(window, QColor(250, 250, 250));
            painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 56)), QColor(225, 225, 228));
            painter.setPen(QColor(30, 30, 30));
            for (int y = window.top() + 100; y < window.bottom() - 20; y += 36)
                painter.drawText(window.left() + 40, y, QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
        }
        return result;
    }();
    return image;
}

// About a hundred annotations of every kind, as a busy edit has them: one in ten translucent, four pixelated
// and three blurred areas, and a gradient background with its shadow, at scale 2.
AnnotationDocument busyDocument()
{
    // A fixed seed, so that runs place the same shapes and their times can be compared.
    QRandomGenerator random(18);
    const auto point = [&]() { return QPointF(random.bounded(width), random.bounded(height)); };
    // Starts inside the image but may reach past its right or bottom edge. box(500) is 40 to 539
    // wide and 30 to 529 high.
    const auto box = [&](int most) {
        return QRectF(point(), QSizeF(40 + random.bounded(most), 30 + random.bounded(most)));
    };
    // The palette's opaque colours, and one translucent colour picked in the colour panel now and then.
    const QList<AnnotationColor> colors = { { 0.96, 0.18, 0.2, 1 }, { 0.1, 0.5, 1, 1 }, { 1, 0.8, 0, 1 }, { 0.96, 0.18, 0.2, 1 },
        { 0.1, 0.5, 1, 1 }, { 1, 0.8, 0, 1 }, { 0.96, 0.18, 0.2, 1 }, { 0.1, 0.5, 1, 1 }, { 1, 0.8, 0, 1 }, { 0.2, 0.8, 0.3, 0.6 } };
    AnnotationDocument document;
    document.imageSize = QSizeF(width, height);
    document.scale = 2;
    int counter = 0;
    // The colour follows from how many annotations are already there, so the tenth, twentieth and
    // so on take the translucent last colour: ten of the hundred added below.
    const auto add = [&](AnnotationShape shape, double lineWidth) {
        document.annotations.append(Annotation { QUuid::createUuid(), std::move(shape),
            AnnotationStyle { colors.at(document.annotations.size() % colors.size()), lineWidth } });
    };
    for (int i = 0; i < 20; ++i)
        add(AnnotationShape::rectangle(box(500)), 8);
    for (int i = 0; i < 10; ++i)
        add(AnnotationShape::ellipse(box(400)), 8);
    for (int i = 0; i < 10; ++i)
        add(AnnotationShape::line(point(), point()), 6);
    for (int i = 0; i < 15; ++i)
        add(AnnotationShape::arrow(point(), point()), 8);
    // Odd turns get the background style: 7 of the 15, each with two lines of text.
    for (int i = 0; i < 15; ++i)
        add(AnnotationShape::text(TextContent { point(), QStringLiteral("Look here\nsecond line"), 36,
                i % 2 ? TextStyle::background : TextStyle::plain }),
            8);
    // Counts up before use, so the badges read 1 to 15.
    for (int i = 0; i < 15; ++i)
        add(AnnotationShape::counter(point(), ++counter, 36), 8);
    for (int i = 0; i < 8; ++i) {
        const QPointF start = point();
        QList<QPointF> stroke;
        // Forty points, 12 apart, make a stroke 468 wide that waves up to 20 above and below its
        // start.
        for (int step = 0; step < 40; ++step)
            stroke.append(start + QPointF(step * 12, std::sin(step / 4.0) * 20));
        add(AnnotationShape::highlight(stroke), 40);
    }
    for (int i = 0; i < 4; ++i)
        add(AnnotationShape::pixelate(box(500)), 0);
    for (int i = 0; i < 3; ++i)
        add(AnnotationShape::blur(box(500)), 0);

    Background background;
    background.fill = BackgroundFill::gradient(BackgroundPresets::gradients().first());
    // The defaults are multiplied by the scale, as the document is measured in the image's pixels.
    background.padding = Background::defaultPadding * document.scale;
    background.cornerRadius = Background::defaultCornerRadius * document.scale;
    background.shadow = BackgroundShadow::fromLevel(BackgroundShadow::defaultLevel, document.scale);
    document.background = background;
    return document;
}

// The image and the document are made before the loop, so what is timed is the rendering alone.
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
// At least two seconds of iterations, as a single render is long and a few of them would give an
// unsteady mean.
BENCHMARK(BM_RenderDocument)->Unit(benchmark::kMillisecond)->MinTime(2);

// Allocates a new target in every iteration, as a render has to produce a new image too. The
// target has the source's format, so no pixel conversion adds to the floor.
void BM_DrawImageOnly(benchmark::State& state)
{
    const QImage& image = retinaCapture();
    for (auto _ : state) {
        QImage target(image.size(), image.format());
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
        // Ends the painting before the pixels are looked at, and keeps the painter's own setup and
        // end within the time.
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawImageOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
