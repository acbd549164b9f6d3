// Text recognition with a warm recognizer, against the `tesseract` command on the same images (which starts its
// engine anew each time, as `tesseract image.png - -l ita+eng` does). Each benchmark reads a set of pages drawn from
// tests/fixtures/text and reports, beside the time, the share of the characters read right ("accuracy", runs of
// white space counted as one).
// VANTORELLE_BENCH_OCR_IMAGE=path reads that image instead and prints what was recognised once.
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include "TextPages.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using TextPages::Ground;
using TextPages::Sample;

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

/// Pages of one fixture in a proportional font, at the sizes it is usually set in, on both grounds.
std::vector<Sample> proportionalSamples(const QString& fixture, const QString& family, std::initializer_list<int> sizes)
{
    const QStringList lines = TextPages::fixtureLines(fixture);
    std::vector<Sample> samples;
    for (int size : sizes)
        for (Ground ground : { Ground::light, Ground::dark })
            samples.push_back({ QStringLiteral("%1 %2 px").arg(fixture).arg(size),
                TextPages::page(lines, family, size, ground), lines.join(QLatin1Char('\n')) });
    return samples;
}

std::vector<Sample> samplesOf(const std::string& set)
{
    if (set == "prose")
        return proportionalSamples(QStringLiteral("prose.txt"), QStringLiteral("DejaVu Sans"), { 12, 13, 14, 16 });
    if (set == "interface")
        return proportionalSamples(QStringLiteral("interface.txt"), QStringLiteral("DejaVu Sans"), { 11, 12, 13 });
    return TextPages::codeSamples(QString::fromStdString(set) + QStringLiteral(".txt"));
}

/// Adds to `distance` and `length` how far the reading of one page is from its text; with `verbose`, prints a reading
/// that is not exact.
void score(const Sample& sample, const QString& read, double& distance, double& length, bool verbose)
{
    const QString expected = TextPages::collapsedSpaces(sample.expected);
    const qsizetype errors = TextPages::editDistance(TextPages::collapsedSpaces(read), expected);
    distance += double(errors);
    length += double(expected.size());
    if (verbose && errors > 0)
        std::fprintf(stderr, "%s: %lld\n%s\n", qPrintable(sample.name), static_cast<long long>(errors), qPrintable(read));
}

void recognizeSet(benchmark::State& state, const std::string& set)
{
    const std::vector<Sample> samples = samplesOf(set);
    const TextRecognizer recognizer;
    Async::waitFor(recognizer.prewarm());
    // VANTORELLE_BENCH_OCR_VERBOSE prints every page that is not read exactly.
    const bool verbose = qEnvironmentVariableIsSet("VANTORELLE_BENCH_OCR_VERBOSE");
    double distance = 0, length = 0;
    bool measured = false;
    for (auto _ : state) {
        for (const Sample& sample : samples) {
            const Recognition result = Async::waitFor(recognizer.recognize(sample.image, 1, false));
            if (!measured)
                score(sample, result.clipboardText().value_or(QString()), distance, length, verbose);
        }
        measured = true;
    }
    state.counters["accuracy"] = 1.0 - distance / length;
    state.counters["pages"] = double(samples.size());
}

/// The same pages read by the `tesseract` command, one process per page, limited to one thread as the app's engine is.
void tesseractCommandOnSet(benchmark::State& state, const std::string& set)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("the tesseract command is not installed");
        return;
    }
    const std::vector<Sample> samples = samplesOf(set);
    QTemporaryDir dir;
    QStringList paths;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        paths.append(dir.filePath(QStringLiteral("page%1.png").arg(i)));
        samples[i].image.save(paths.back());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    double distance = 0, length = 0;
    bool measured = false;
    for (auto _ : state) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(tesseract, { paths[qsizetype(i)], QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("ita+eng") });
            process.waitForFinished(-1);
            if (!measured)
                score(samples[i], QString::fromUtf8(process.readAllStandardOutput()), distance, length, false);
        }
        measured = true;
    }
    state.counters["accuracy"] = 1.0 - distance / length;
    state.counters["pages"] = double(samples.size());
}


/// Answers each text request with what the real engine answered to the same request in a first run, in the same
/// order; without the characters, if asked. Codes are never found.
class ReplayEngine final : public Vision::Engine {
public:
    std::vector<std::vector<Vision::TextObservation>> answers;
    bool recording = true;
    bool withCharacters = true;
    std::size_t next = 0;

    std::vector<Vision::TextObservation> recognizeText(const QImage& image, const Vision::TextRequest& request) override
    {
        if (recording) {
            answers.push_back(Vision::systemEngine()->recognizeText(image, request));
            return answers.back();
        }
        std::vector<Vision::TextObservation> answer = answers[next++ % answers.size()];
        if (!withCharacters)
            for (auto& line : answer)
                line.characters.clear();
        return answer;
    }
    std::vector<Vision::BarcodeObservation> detectBarcodes(const QImage&) override { return {}; }
};

/// Everything the recognizer does to the held-out code pages but the engine's own reading: preparing and cutting the
/// pages, and reading the code lines cell by cell when the engine's answers bring their characters. The difference
/// between the two is what reading code lines costs, to set beside BM_RecognizeCode.
void BM_RecognizeCodeWithoutEngine(benchmark::State& state)
{
    const bool withCharacters = state.range(0) != 0;
    const std::vector<Sample> samples = samplesOf("code-heldout");
    auto engine = std::make_shared<ReplayEngine>();
    for (const Sample& sample : samples)
        TextRecognizer::recognizeNow(*engine, TextRecognizer::defaultLanguages(), sample.image, 1, false);
    engine->recording = false;
    engine->withCharacters = withCharacters;
    for (auto _ : state) {
        engine->next = 0;
        for (const Sample& sample : samples)
            benchmark::DoNotOptimize(
                TextRecognizer::recognizeNow(*engine, TextRecognizer::defaultLanguages(), sample.image, 1, false));
    }
    state.SetLabel(withCharacters ? "code lines read cell by cell" : "engine's lines as they are");
}

} // namespace

BENCHMARK(BM_RecognizeText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(recognizeSet, BM_RecognizeCode, std::string("code-heldout"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecognizeCodeWithoutEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(recognizeSet, BM_RecognizeCodeTuning, std::string("code-tuning"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(recognizeSet, BM_RecognizeProse, std::string("prose"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(recognizeSet, BM_RecognizeInterface, std::string("interface"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tesseractCommandOnSet, BM_TesseractCommandCode, std::string("code-heldout"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tesseractCommandOnSet, BM_TesseractCommandProse, std::string("prose"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tesseractCommandOnSet, BM_TesseractCommandInterface, std::string("interface"))->Unit(benchmark::kMillisecond)->UseRealTime();
