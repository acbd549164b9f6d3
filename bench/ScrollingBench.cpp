// One stitching step of a scrolling capture on a full-HD frame (signatures, offset estimate, column tracking and
// the append), against the signature pass alone on the same frame: the step should cost at most three signature
// passes, and keep up with at least 60 frames a second on one core (the match queue is one thread).
// The append writes rows the process has never touched, so the step includes the system's first-touch page
// faults (cheap on bare metal, costly in some virtual machines). VANTORELLE_BENCH_KEEP_HEAP=1 keeps freed memory
// in the process, so that after the first pass the step's own work shows apart from them.
#include "ScrollingKit/ScrollingSession.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
/// Scroll steps in rows, as a wheel or a drag gives them between two matched frames.
constexpr int steps[] = { 60, 45, 90, 75, 120, 30 };

/// A page of text-like lines: glyphs of two or three strokes (so ink runs over neighbouring rows, as in real
/// text), 16-row lines, and a gutter with a unique pattern in every row.
QByteArray texturedPage(int height)
{
    QByteArray page(qsizetype(frameWidth) * height * 4, char(240));
    auto* bytes = reinterpret_cast<uchar*>(page.data());
    std::mt19937 random(7);
    auto ink = [&](int x, int y, uchar shade) {
        if (y >= height)
            return;
        uchar* p = bytes + (qsizetype(y) * frameWidth + x) * 4;
        p[0] = uchar(shade + 30);
        p[1] = uchar(shade + 10);
        p[2] = shade;
    };
    for (int top = 0; top < height; top += 16) {
        int x = 40;
        while (x < frameWidth - 40) {
            const int glyphWidth = 4 + int(random() % 5);
            const int strokes = 2 + int(random() % 2);
            for (int s = 0; s < strokes; ++s) {
                const uchar shade = uchar(20 + random() % 80);
                if (random() % 2) {
                    const int column = x + int(random() % uint32_t(glyphWidth));
                    const int from = top + int(random() % 4);
                    const int to = top + 7 + int(random() % 5);
                    for (int y = from; y < to; ++y)
                        ink(column, y, shade);
                } else {
                    const int y = top + 2 + int(random() % 8);
                    for (int gx = x; gx < x + glyphWidth; ++gx)
                        ink(gx, y, shade);
                }
            }
            x += glyphWidth + 1 + (random() % 6 == 0 ? 6 : 0);
        }
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t code = (uint32_t(y) * 40503u) & 0xFFFF;
        for (int bit = 0; bit < 16; ++bit) {
            if (code & (1u << bit))
                std::memset(bytes + (qsizetype(y) * frameWidth + 4 + 2 * bit) * 4, 50, 8);
        }
    }
    return page;
}

PixelFrame frameAt(const QByteArray& page, int row)
{
    const qsizetype rowBytes = qsizetype(frameWidth) * 4;
    return PixelFrame(frameWidth, frameHeight, 4, page.mid(row * rowBytes, frameHeight * rowBytes));
}

} // namespace

static void BM_RowSignaturesOnly(benchmark::State& state)
{
    const PixelFrame frame = frameAt(texturedPage(frameHeight), 0);
    for (auto _ : state) {
        RowSignatures signatures(frame.width(), frame.height(), 4, frame.rowBytes(0, frame.height()),
            RowSignatures::chunks(frame.width()), 16);
        benchmark::DoNotOptimize(signatures.values().data());
    }
}
BENCHMARK(BM_RowSignaturesOnly)->Unit(benchmark::kMillisecond);

static void BM_StitchStep(benchmark::State& state)
{
    if (qEnvironmentVariableIntValue("VANTORELLE_BENCH_KEEP_HEAP") == 1) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    // Long enough for a few dozen steps before the session starts over.
    int travel = 0;
    for (int i = 0; i < 8; ++i) {
        for (int step : steps)
            travel += step;
    }
    const QByteArray page = texturedPage(frameHeight + travel);
    std::optional<ScrollingSession> session;
    // Frames are made and let go outside the timing: the stream hands them over and the capture drops them.
    std::deque<PixelFrame> frames;
    int row = 0;
    int stepIndex = 0;
    auto restart = [&]() {
        session.emplace(ScrollingSession::CrossCheck(), 30'000);
        session->setIgnoredTrailingColumns(16);
        session->setPreviewFactor(4);
        row = 0;
        stepIndex = 0;
        session->add(frameAt(page, row));
        row += steps[0];
        session->add(frameAt(page, row));
    };
    restart();
    for (auto _ : state) {
        state.PauseTiming();
        const int step = steps[size_t(++stepIndex) % std::size(steps)];
        if (row + step + frameHeight > page.size() / (frameWidth * 4))
            restart();
        row += step;
        frames.push_back(frameAt(page, row));
        if (frames.size() > 3)
            frames.pop_front();
        state.ResumeTiming();
        const ScrollingSession::Outcome outcome = session->add(frames.back());
        if (outcome.kind != ScrollingSession::Outcome::Kind::appended) {
            state.SkipWithError("a step of the textured page was not appended");
            return;
        }
    }
}
BENCHMARK(BM_StitchStep)->Unit(benchmark::kMillisecond);
