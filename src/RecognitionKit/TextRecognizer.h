#pragma once

#include "RecognitionKit/Recognition.h"
#include "RecognitionKit/TextLine.h"
#include "RecognitionKit/TextRecognizing.h"

#include "Platform/Vision/VisionEngine.h"

#include <QCoroTask>
#include <QImage>
#include <QStringList>

#include <memory>
#include <vector>

/// Turns an image into the codes or the text in it. A plain value: every operation is independent, runs on the
/// recognition threads (never the caller's) and resumes on the caller's thread, which needs an event loop.
/// Errors of the engine (Vision::VisionError) are passed on unchanged.
class TextRecognizer final : public TextRecognizing {
public:
    explicit TextRecognizer(
        QStringList languages = defaultLanguages(), std::shared_ptr<Vision::Engine> engine = Vision::systemEngine());

    /// The recognition languages, in order of preference (BCP 47 tags).
    QStringList languages;

    /// Italian, then English.
    static QStringList defaultLanguages();

    /// The codes in the image when there are any, else its text (lines of a paragraph joined by a space when
    /// `joinsLines`), else nothing. `scale` is the image's pixels per point.
    QCoro::Task<Recognition> recognize(QImage image, double scale, bool joinsLines) const override;
    /// The lines of text, region by region, with frames in the image's own pixels.
    QCoro::Task<std::vector<TextLine>> recognizeLines(QImage image, double scale) const;
    /// The payloads of the codes in the image, the highest in the image first, trimmed, blank ones left out.
    QCoro::Task<QStringList> detectCodes(QImage image) const;
    /// Starts the engine on a recognition thread and runs it once on the sample image, so the user's first
    /// recognition does not pay for it. Never fails.
    QCoro::Task<> prewarm() const override;

    /// The product name in black on white, 240 × 64 gray pixels; a null image without a GUI application (fonts).
    static QImage sampleImage();

    // The same work on the calling thread, for code that is already on a recognition thread.
    static Recognition recognizeNow(
        Vision::Engine& engine, const QStringList& languages, const QImage& image, double scale, bool joinsLines);
    static std::vector<TextLine> recognizeLinesNow(
        Vision::Engine& engine, const QStringList& languages, const QImage& image, double scale);
    static QStringList detectCodesNow(Vision::Engine& engine, const QImage& image);
    /// One text request on one image: lines with frames in its pixels, region 0.
    static std::vector<TextLine> linesInImage(
        Vision::Engine& engine, const QStringList& languages, const QImage& image);

private:
    std::shared_ptr<Vision::Engine> m_engine;
};
