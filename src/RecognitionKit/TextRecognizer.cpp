/*
 * Finds codes or text in an image by preparing it, running the engine on it and correcting what
 * comes back. The methods that return a task hand a closure to the recognition pool, and the
 * static methods do the work there. recognizeNow looks for codes first and for text only when
 * there are none. recognizeLinesNow cuts the image into regions, prepares each and passes it to
 * linesInImage, which turns the engine's boxes into pixels and rereads lines from their
 * characters; the frames are then shifted back to the whole image.
 */
#include "RecognitionKit/TextRecognizer.h"

#include "RecognitionKit/CodeLines.h"
#include "RecognitionKit/GrayBitmap.h"
#include "RecognitionKit/ImagePreparation.h"
#include "RecognitionKit/ProseLines.h"
#include "RecognitionKit/RegionSegmentation.h"

#include "Platform/Async/Run.h"

#include <QCoroFuture>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <optional>
#include <type_traits>

using namespace RecognitionKit;

namespace {

// The public operations are plain functions that copy what they need into `work` and return this task: GCC 12
// mishandles lambdas that capture a coroutine's own parameters, and the task may outlive the recognizer.

template <typename F> QCoro::Task<std::invoke_result_t<F&>> onRecognitionThread(F work)
{
    return Async::onWorker(std::move(work), &Vision::recognitionPool());
}

} // namespace

TextRecognizer::TextRecognizer(QStringList languages, std::shared_ptr<Vision::Engine> engine)
    : languages(std::move(languages))
    , m_engine(std::move(engine))
{
}

QStringList TextRecognizer::defaultLanguages()
{
    return { QStringLiteral("it-IT"), QStringLiteral("en-US") };
}

QCoro::Task<Recognition> TextRecognizer::recognize(QImage image, double scale, bool joinsLines) const
{
    // Captures copies and not `this`: a later change to `languages` does not reach this request,
    // and the shared pointer keeps the engine alive until the work ends.
    return onRecognitionThread([engine = m_engine, langs = languages, image, scale, joinsLines] {
        return recognizeNow(*engine, langs, image, scale, joinsLines);
    });
}

QCoro::Task<std::vector<TextLine>> TextRecognizer::recognizeLines(QImage image, double scale) const
{
    return onRecognitionThread([engine = m_engine, langs = languages, image, scale] {
        return recognizeLinesNow(*engine, langs, image, scale);
    });
}

QCoro::Task<QStringList> TextRecognizer::detectCodes(QImage image) const
{
    return onRecognitionThread([engine = m_engine, image] { return detectCodesNow(*engine, image); });
}

QCoro::Task<> TextRecognizer::prewarm() const
{
    // Drawn on the caller's thread, before anything goes to the pool.
    const QImage sample = sampleImage();
    // The warming task is a parameter of a lambda without captures, so it lives in the coroutine's
    // own frame and survives the return from prewarm. Awaiting it here drops the bool and swallows
    // an exception the task passes on.
    return [](QCoro::Task<bool> warming) -> QCoro::Task<> {
        try {
            co_await std::move(warming);
        } catch (...) {
        }
    }(onRecognitionThread([engine = m_engine, sample] {
        if (sample.isNull())
            return false;
        // Each request has its own try block, so a text request that throws still leaves the
        // barcode request to run.
        try {
            linesInImage(*engine, defaultLanguages(), sample);
        } catch (...) {
        }
        try {
            engine->detectBarcodes(sample);
        } catch (...) {
        }
        return true;
    }));
}

QImage TextRecognizer::sampleImage()
{
    // Fonts exist only with a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QImage canvas(240, 64, QImage::Format_RGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::white);
    {
        // The enclosing block ends the painter before the canvas is converted.
        QPainter painter(&canvas);
        if (!painter.isActive())
            return {};
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // 20 pixels above the bottom edge to the baseline, 16 from the left.
        painter.drawText(QPointF(16, 64 - 20), QStringLiteral("Vantorelle"));
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

Recognition TextRecognizer::recognizeNow(
    Vision::Engine& engine, const QStringList& languages, const QImage& image, double scale, bool joinsLines)
{
    // Once the alpha is gone, the same call inside the two helpers returns the image unchanged.
    const QImage flat = flattenedOnWhite(image);
    QStringList codes = detectCodesNow(engine, flat);
    // Blank payloads are already dropped, so an image whose codes hold only white space goes on to
    // its text.
    if (!codes.isEmpty())
        return Recognition::codes(std::move(codes));
    QString text = joinedText(recognizeLinesNow(engine, languages, flat, scale), joinsLines);
    // Keeps the rule that a text result is not empty.
    if (text.isEmpty())
        return Recognition::nothing();
    return Recognition::text(std::move(text));
}

QStringList TextRecognizer::detectCodesNow(Vision::Engine& engine, const QImage& image)
{
    const std::vector<Vision::BarcodeObservation> found = engine.detectBarcodes(flattenedOnWhite(image));
    const auto topEdge = [&](std::size_t i) { return found[i].boundingBox.y() + found[i].boundingBox.height(); };
    // Boxes grow upwards: the larger the top edge, the higher the code in the image.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A box at y 0.7 with height 0.2 has its top edge at 0.9 and comes before one at y 0.8 with
    // height 0.05, whose edge is 0.85; sorting by y alone would swap them. Equal edges keep the
    // engine's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return topEdge(a) > topEdge(b); });
    QStringList payloads;
    for (std::size_t i : order) {
        if (!found[i].payloadString)
            continue;
        const QString trimmed = found[i].payloadString->trimmed();
        if (!trimmed.isEmpty())
            payloads.append(trimmed);
    }
    return payloads;
}

std::vector<TextLine> TextRecognizer::recognizeLinesNow(
    Vision::Engine& engine, const QStringList& languages, const QImage& image, double scale)
{
    const QImage flat = flattenedOnWhite(image);
    const std::optional<GrayBitmap> bitmap = GrayBitmap::fromImage(flat);
    if (!bitmap)
        return {};
    const std::vector<QRectF> regions = textRegions(*bitmap, scale);
    std::vector<TextLine> lines;
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const QRectF& region = regions[index];
        QImage cutOut = flat.copy(region.toAlignedRect());
        if (cutOut.isNull())
            continue;
        // Light text on a dark ground becomes dark on light, which the underscore step expects. If
        // the inversion gives nothing, the region goes on as it is.
        if (isMostlyDark(*bitmap, region)) {
            if (std::optional<QImage> light = inverted(cutOut))
                cutOut = std::move(*light);
        }
        // Before enlarging: the underscores are still one pixel row thin.
        cutOut = withFaintUnderscoresDarkened(cutOut);
        double enlargement = 1;
        // Below 2 pixels per point the cut-out is doubled. The factor is recorded only when the
        // enlargement succeeded, or the frames below would be scaled down for nothing.
        if (scale < 2) {
            if (std::optional<QImage> large = upscaled(cutOut, 2)) {
                cutOut = std::move(*large);
                enlargement = 2;
            }
        }
        for (TextLine& line : linesInImage(engine, languages, cutOut)) {
            // Line frames are in pixels of the cut-out: with an enlargement of 2, x 40 and width
            // 60 in a region starting at 100 become x 120 and width 30.
            line.frame
                = QRectF(region.left() + line.frame.x() / enlargement, region.top() + line.frame.y() / enlargement,
                    line.frame.width() / enlargement, line.frame.height() / enlargement);
            // The position in `regions`, even after a skipped region; joinedText keeps lines with
            // different values apart.
            line.region = int(index);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<TextLine> TextRecognizer::linesInImage(
    Vision::Engine& engine, const QStringList& languages, const QImage& image)
{
    const std::vector<Vision::TextObservation> observations
        = engine.recognizeText(image, Vision::TextRequest { languages });
    const double width = image.width();
    const double height = image.height();
    const auto inPixels = [&](const QRectF& box) {
        // The engine's boxes are fractions of the image measured from its bottom-left corner, so y
        // is flipped: in an image 200 high, y 0.75 and height 0.1 give a top of 30 and a height of
        // 20.
        return QRectF(box.x() * width, (1 - box.y() - box.height()) * height, box.width() * width, box.height() * height);
    };
    // Runs parallel to `observations`, with the boxes in pixels. An observation without a top
    // candidate still adds to the pitches and shapes, though it gives no line.
    std::vector<std::vector<Vision::CharacterObservation>> characters(observations.size());
    std::vector<double> pitches;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        std::vector<QRectF> boxes;
        for (const auto& character : observations[i].characters) {
            characters[i].push_back(character);
            characters[i].back().boundingBox = inPixels(character.boundingBox);
            boxes.push_back(characters[i].back().boundingBox);
        }
        if (const auto grid = CodeLines::cellGrid(boxes))
            pitches.push_back(grid->pitch);
    }
    // The pitch most of the page's monospaced lines share, for its lines too short to show one.
    std::optional<double> pagePitch;
    if (!pitches.empty()) {
        // The median keeps a few odd lines from moving the result: 9, 9 and 14 give 9. An even
        // count takes the upper of the two middle values.
        std::nth_element(pitches.begin(), pitches.begin() + std::ptrdiff_t(pitches.size() / 2), pitches.end());
        pagePitch = pitches[pitches.size() / 2];
    }
    // Made on the first line that brings its characters: the shapes in a code line's cells are read from it.
    std::optional<GrayBitmap> page;
    std::optional<CodeLines::GlyphShapes> shapes;
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& observation = observations[i];
        if (!observation.topCandidate)
            continue;
        QString text = *observation.topCandidate;
        if (!characters[i].empty()) {
            if (!page)
                page = GrayBitmap::fromImage(image);
            // Built once, from the characters of all observations and not just this line's. It
            // needs the page, so wherever `page` is set below, `shapes` is set too and can be
            // dereferenced.
            if (page && !shapes)
                shapes = CodeLines::glyphShapes(characters, *page);
            if (page) {
                // A line that cellReading declines keeps its text and goes to spacedReading.
                // Without a page bitmap neither runs, and the engine's reading stands.
                if (std::optional<QString> code
                    = CodeLines::cellReading(characters[i], text, *page, pagePitch, &*shapes))
                    text = std::move(*code);
                else
                    text = ProseLines::spacedReading(characters[i], text);
            }
        }
        // Region 0 is a placeholder that recognizeLinesNow overwrites when it moves the frame.
        lines.push_back(TextLine { std::move(text), inPixels(observation.boundingBox), 0 });
    }
    return lines;
}
