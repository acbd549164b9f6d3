// Done on a finished scrolling capture to the saved PNG file: the capture stops, matches what it was still sent,
// makes the stitched image and hands it to the capture flow, which copies and saves it as a still capture is
// (no card, no document).
// The page is 1000 pixels wide and 7224 tall, or 1120 (a page of 1.4 screens, where what Done does besides the
// encoding weighs most), scrolled in a 1000 × 800 area. The floor is libpng with its defaults writing the same
// image; the counter `ratio` is ours over it (the goal: at most 1.5).
#include "Platform/Async/Run.h"
#include "Platform/Screen/FakeScreenStream.h"
#include "ScrollingKit/ScrollingCapture.h"

#include "CaptureFlowRig.h"
#include "LibpngFloor.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <random>

#include <unistd.h>

namespace {

constexpr int pageWidth = 1000;
constexpr int longestPage = 7224;
constexpr int areaHeight = 800;
constexpr int step = 90;

/// Lines of text-like glyphs with a gutter that makes every row unique, as a long article or chat shows.
const QByteArray& page()
{
    static const QByteArray bytes = [] {
        QByteArray page(qsizetype(pageWidth) * longestPage * 4, char(240));
        auto* p = reinterpret_cast<uchar*>(page.data());
        std::mt19937 random(11);
        for (int top = 0; top + 12 < longestPage; top += 18) {
            for (int x = 40; x < pageWidth - 40; x += 4 + int(random() % 5)) {
                if (random() % 7 == 0)
                    continue;
                const uchar shade = uchar(20 + random() % 80);
                for (int y = top + int(random() % 3); y < top + 9 + int(random() % 3); ++y) {
                    uchar* pixel = p + (qsizetype(y) * pageWidth + x) * 4;
                    pixel[0] = uchar(shade + 30);
                    pixel[1] = uchar(shade + 10);
                    pixel[2] = shade;
                }
            }
        }
        for (int y = 0; y < longestPage; ++y) {
            const uint32_t code = (uint32_t(y) * 40503u + 7u) & 0xFFFF;
            for (int bit = 0; bit < 16; ++bit) {
                if (code & (1u << bit)) {
                    uchar* pixel = p + (qsizetype(y) * pageWidth + 4 + bit) * 4;
                    pixel[0] = 60;
                    pixel[1] = 50;
                    pixel[2] = 40;
                }
            }
        }
        return page;
    }();
    return bytes;
}

Screen::ScreenSample sampleAt(int row)
{
    Screen::ScreenSample sample;
    const qsizetype rowBytes = qsizetype(pageWidth) * 4;
    sample.frame.data = page().mid(qsizetype(row) * rowBytes, rowBytes * areaHeight);
    sample.frame.bytesPerRow = rowBytes;
    sample.frame.width = pageWidth;
    sample.frame.height = areaHeight;
    sample.frame.pixelFormat = Screen::ScreenFrame::PixelFormat::bgra32;
    return sample;
}

/// A capture of the page's first `pageHeight` rows, scrolled to their end, over a fake screen.
std::unique_ptr<ScrollingCapture> scrolledCapture(int pageHeight)
{
    ScrollingCapture::Services services;
    services.shareableContent = []() -> QCoro::Task<Screen::ShareableContent> {
        Screen::ShareableContent content;
        content.displays = { Screen::Monitor { 1, QRect(0, 0, 1920, 1080), true, QStringLiteral("A") } };
        co_return content;
    };
    auto output = std::make_shared<Screen::ScreenStreamOutput*>(nullptr);
    services.makeStream = [output](const Screen::ContentFilter& filter, const Screen::StreamConfiguration& configuration,
                              Screen::ScreenStreamOutput* out) -> std::unique_ptr<Screen::ScreenStream> {
        *output = out;
        return std::make_unique<Screen::FakeScreenStream>(filter, configuration, out);
    };
    ScrollingArea area { 1, QRectF(0, 0, 1920, 1080), 1.0, QRectF(100, 100, pageWidth, areaHeight) };
    auto capture = std::make_unique<ScrollingCapture>(area, ScrollingCapture::maximumHeight, 120, QSet<quint32>(),
        qint32(::getpid()), services);
    Async::waitFor(capture->start());
    for (int row = 0;; row = std::min(row + step, pageHeight - areaHeight)) {
        (*output)->streamDidOutputScreen(sampleAt(row));
        capture->processor().drainNow();
        if (row == pageHeight - areaHeight)
            break;
    }
    return capture;
}

void BM_ScrollingDoneToFile(benchmark::State& state)
{
    const int pageHeight = int(state.range(0));
    BenchCapture::CaptureFlowRig rig;
    double ours = 0;
    double floor = 0;
    QSize size;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ScrollingCapture> capture = scrolledCapture(pageHeight);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const ScrollingCapture::Result result = Async::waitFor(capture->finish());
        Async::waitFor(rig.output->deliver(result.image, 1, 1.0));
        ours += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        size = result.image.size();
        timer.restart();
        const QByteArray png = LibpngFloor::write(result.image.convertToFormat(QImage::Format_RGB32));
        floor += double(timer.nsecsElapsed()) / 1e6;
        capture.reset();
        rig.clearCaptures();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor / double(state.iterations());
    state.counters["ratio"] = ours / floor;
    state.counters["image_height"] = size.height();
    if (rig.alerts.shown > 0 || size != QSize(pageWidth, pageHeight))
        state.SkipWithError("the capture did not make the whole page or a step failed");
}

} // namespace

// Timed in real time: the work runs on the capture's queues and the encoder's threads.
BENCHMARK(BM_ScrollingDoneToFile)->Arg(longestPage)->Arg(1120)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
