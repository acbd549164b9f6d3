// Text recognition with a warm recognizer, against the `tesseract` command on the same image
// (which starts its engine anew each time): time `tesseract image.png - -l ita+eng`.
// VANTORELLE_BENCH_OCR_IMAGE=path uses that image and prints what was recognised once, to compare accuracy.
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

/// Five lines of English and Italian at 16 px on a 1000 × 300 page.
QImage sampleText()
{
    QImage image(1000, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList lines = {
        QStringLiteral("The quick brown fox jumps over the lazy dog while the harbour lights fade."),
        QStringLiteral("Perché la città è così tranquilla stamattina? Più caffè, però non è già l'ora."),
        QStringLiteral("Meeting notes: ship version 2.4 on Friday, review the open issues by 17:30."),
        QStringLiteral("Il gatto dorme sul divano accanto alla finestra, mentre fuori piove forte."),
        QStringLiteral("Contact support@example.org or call +39 02 1234 5678 for further details."),
    };
    const int step = QFontMetrics(font).height() * 2;
    int baseline = 40;
    for (const QString& line : lines) {
        painter.drawText(QPoint(30, baseline), line);
        baseline += step;
    }
    return image;
}

void BM_RecognizeText(benchmark::State& state)
{
    const QString path = qEnvironmentVariable("VANTORELLE_BENCH_OCR_IMAGE");
    const QImage image = path.isEmpty() ? sampleText() : QImage(path);
    if (image.isNull()) {
        state.SkipWithError("the image named by VANTORELLE_BENCH_OCR_IMAGE cannot be read");
        return;
    }
    const TextRecognizer recognizer;
    Async::waitFor(recognizer.prewarm());
    bool printed = path.isEmpty();
    for (auto _ : state) {
        const Recognition result = Async::waitFor(recognizer.recognize(image, 1, false));
        if (!printed) {
            std::fprintf(stderr, "%s\n", qPrintable(result.clipboardText().value_or(QString())));
            printed = true;
        }
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

BENCHMARK(BM_RecognizeText)->Unit(benchmark::kMillisecond)->UseRealTime();
