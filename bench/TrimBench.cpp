#include "NumberedMovie.h"
#include "Platform/Async/Run.h"
#include "RecordingKit/VideoTrim.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

// A trimmed copy of a recording against the recording itself: the bytes of the kept range in the copy over the
// bytes the recording spends on that range (goal: 1.2 at most), for a slide deck recorded as the app records one
// (1920 × 1080, 60 frames a second, a key frame every ten seconds, the still picture sent again four times a
// second) and cut between two key frames, so that the pictures up to the next one are coded again.

namespace TrimBench {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frameRate = 60;
constexpr int seconds = 24;
constexpr double cutAt = 3.3;
constexpr double endAt = 22.0;

/// Slide `n` of the deck, with `shift` pixels of its entry still to go (0 once it is in place).
QImage slide(int n, int shift)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 252));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(shift, 0);
    p.fillRect(0, 0, width, 150, QColor(30 + n * 20 % 120, 60, 140));
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPixelSize(64);
    p.setFont(title);
    p.drawText(QRect(80, 30, width - 160, 100), Qt::AlignVCenter, QStringLiteral("Quarterly review, part %1").arg(n + 1));
    QFont body = p.font();
    body.setPixelSize(34);
    p.setFont(body);
    p.setPen(QColor(40, 40, 40));
    for (int line = 0; line < 8; ++line)
        p.drawText(QPoint(120, 260 + line * 70),
            QStringLiteral("• Item %1.%2: the figures moved by %3 %, as the chart on the right shows")
                .arg(n + 1)
                .arg(line + 1)
                .arg((n * 7 + line * 13) % 40));
    for (int bar = 0; bar < 6; ++bar) {
        const int h = 80 + (n * 37 + bar * 53) % 400;
        p.fillRect(1300 + bar * 90, 900 - h, 60, h, QColor::fromHsv((n * 40 + bar * 50) % 360, 160, 200));
    }
    return image;
}

std::vector<std::uint8_t> bytesOf(const QImage& image)
{
    std::vector<std::uint8_t> bytes(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + size_t(y) * width * 4, image.constScanLine(y), size_t(width) * 4);
    return bytes;
}

/// The deck: a new slide every 2.5 s that slides in over a third of a second, still in between.
const QString& deck()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("deck.mp4"));
        NumberedMovie::writeRecording(file,
            NumberedMovie::Recording { .width = width, .height = height, .frameRate = frameRate,
                .frames = seconds * frameRate, .keySeconds = 10 },
            [](int frame) -> std::optional<std::vector<std::uint8_t>> {
                const int slideFrames = frameRate * 5 / 2;
                const int entry = frameRate / 3;
                const int inSlide = frame % slideFrames;
                if (frame > 0 && inSlide > entry)
                    return std::nullopt;
                return bytesOf(slide(frame / slideFrames, (entry - inSlide) * width / entry / 8));
            });
        return file;
    }();
    return path;
}

double bytesBetween(const NumberedMovie::Contents& contents, double from, double to)
{
    double bytes = 0;
    for (size_t i = 0; i < contents.videoPacketBytes.size(); ++i)
        if (contents.videoPacketTimes[i] >= from - 1e-6 && contents.videoPacketTimes[i] < to - 1e-6)
            bytes += contents.videoPacketBytes[i];
    return bytes;
}

void BM_TrimmedRangeBytesOverTheRecordings(benchmark::State& state)
{
    const NumberedMovie::Contents source = NumberedMovie::everyPacket(deck());
    QTemporaryDir folder;
    int run = 0;
    double ratio = 0;
    double recodedRatio = 0;
    for (auto _ : state) {
        const QString out = folder.filePath(QStringLiteral("trimmed %1.mp4").arg(++run));
        const Media::TimeRange range = Media::TimeRange::fromStartToEnd(
            Media::MediaTime::fromSeconds(cutAt, 600), Media::MediaTime::fromSeconds(endAt, 600));
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(deck()), range, QUrl::fromLocalFile(out)));
        state.PauseTiming();
        const NumberedMovie::Contents trimmed = NumberedMovie::everyPacket(out);
        double kept = 0;
        for (const int bytes : trimmed.videoPacketBytes)
            kept += bytes;
        ratio = kept / bytesBetween(source, cutAt, endAt);
        // The part coded again: from the cut to the key frame at 10 s.
        recodedRatio = bytesBetween(trimmed, 0, 10 - cutAt) / bytesBetween(source, cutAt, 10);
        if (trimmed.decodingErrors > 0 || trimmed.inBandParameterSets > 0)
            state.SkipWithError("the trimmed copy does not decode from its header alone");
        state.ResumeTiming();
    }
    state.counters["kept_bytes_over_source"] = ratio;
    state.counters["recoded_bytes_over_source"] = recodedRatio;
}
BENCHMARK(BM_TrimmedRangeBytesOverTheRecordings)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace TrimBench
