/*
 * Times turning one painted 1920 × 1080 picture into PNG, JPEG and HEIC bytes, beside a separate
 * PNG writer that serves as the floor. The benchmarks share a single picture, painted on first
 * use, and hand it to a worker through the same helper, so their times differ by the encoder
 * alone. Each also reports its output size, since a faster encode may simply compress less.
 */
#include "CaptureKit/ImageEncoder.h"

#include "LibpngFloor.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

namespace {

// What a full-screen capture usually holds: a gradient wallpaper, flat window backgrounds and title bars,
// and plenty of anti-aliased text.
const QImage& screenLikeImage()
{
    // Painted once per process and then shared, so every benchmark encodes identical pixels.
    static const QImage image = [] {
        QImage result(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&result);
        QLinearGradient wallpaper(0, 0, 1920, 1080);
        wallpaper.setColorAt(0, QColor(32, 74, 135));
        wallpaper.setColorAt(1, QColor(196, 120, 64));
        painter.fillRect(result.rect(), wallpaper);
        // List order is stacking order: the second window covers the first where they overlap, x
        // 900 to 1179 and y 300 to 819.
        const QList<QRect> windows = { QRect(80, 60, 1100, 760), QRect(900, 300, 900, 700) };
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        for (const QRect& window : windows) {
            painter.fillRect(window, QColor(250, 250, 250));
            painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 32)), QColor(225, 225, 228));
            painter.fillRect(
                QRect(window.topLeft() + QPoint(0, 32), QSize(220, window.height() - 32)), QColor(238, 240, 244));
            painter.setPen(QColor(30, 30, 30));
            int line = 0;
            // Baselines are 20 pixels apart and stop short of the bottom edge: the first window
            // runs from y = 116 to 796, giving 35 lines.
            for (int y = window.top() + 56; y < window.bottom() - 10; y += 20, ++line) {
                const QString text = QStringLiteral("%1  The quick brown fox jumps over the lazy dog; 0123456789 (%2)")
                                         .arg(line, 3)
                                         .arg(QStringLiteral("Vantorelle capture"));
                // 236 clears the 220-pixel side column by 16 pixels.
                painter.drawText(window.left() + 236, y, text);
                if (line % 3 == 0)
                    painter.drawText(window.left() + 12, y, QStringLiteral("Folder %1").arg(line));
            }
        }
        return result;
    }();
    return image;
}

// Every encode runs on a worker thread, as in the app: the GUI thread never encodes. Timed in real time,
// since the benchmark's own thread only waits.
template <typename F> auto offGuiThread(F&& work)
{
    // `result()` blocks until the worker is done, so work may capture the caller's locals by
    // reference.
    return QtConcurrent::run(std::forward<F>(work)).result();
}

void BM_EncodeCapture(benchmark::State& state, ImageFormat format)
{
    // Fetched before the loop, which keeps the painting out of the measured time.
    const QImage& image = screenLikeImage();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = offGuiThread([&]() { return ImageEncoder::encode(image, format, false, 2); });
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    // The size of the last encode, not a sum over the iterations.
    state.counters["bytes"] = double(size);
}
BENCHMARK_CAPTURE(BM_EncodeCapture, png, ImageFormat::png)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeCapture, jpeg, ImageFormat::jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeCapture, heic, ImageFormat::heic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngDefault(benchmark::State& state)
{
    const QImage& image = screenLikeImage();
    qsizetype size = 0;
    for (auto _ : state) {
        // Takes the same thread hop as `BM_EncodeCapture`, so that cost weighs equally on both
        // sides.
        const QByteArray bytes = offGuiThread([&]() { return LibpngFloor::write(image); });
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_LibpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
