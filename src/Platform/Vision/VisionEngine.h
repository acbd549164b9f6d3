#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace Vision {

// Bounding boxes are normalised to the image (0 to 1 on both axes) with the origin at the bottom-left corner and y
// growing upwards, so callers convert them to pixels the same way whatever engine produced them.

/// One character of a recognised line, as the engine segmented it.
struct CharacterObservation {
    /// What the engine read there: usually one character, at times two it could not part.
    QString text;
    QRectF boundingBox;
    /// How sure the engine is of the reading, from 0 to 1.
    double confidence = 0;

    friend bool operator==(const CharacterObservation&, const CharacterObservation&) = default;
};

/// One recognised line of text.
struct TextObservation {
    /// The engine's best reading of the line; absent when it has none.
    std::optional<QString> topCandidate;
    QRectF boundingBox;
    /// The line's characters from left to right, without the spaces between its words; empty when the engine does
    /// not tell them apart.
    std::vector<CharacterObservation> characters;
};

/// One detected barcode or 2D code.
struct BarcodeObservation {
    /// The decoded content as text; absent when the code holds none.
    std::optional<QString> payloadString;
    QRectF boundingBox;
    /// The code's kind as the reader names it ("QRCode", "EAN-13", …), for logs.
    QString symbology;
};

/// What a text recognition request asks for: the most accurate recognition, with the engine's dictionaries on.
struct TextRequest {
    /// BCP 47 language tags ("it-IT", "en-US"), in order of preference.
    QStringList languages;
};

/// A request the engine could not carry out (missing language data, an engine that does not start, a bad image).
class VisionError : public std::exception {
public:
    // Inline: the text component throws it from its own copy, and the app catches it by name.
    explicit VisionError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    {
    }
    /// A sentence for the user, in the interface language.
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

/// Text and code recognition. Calls block and must run off the GUI thread; several may run at once on different
/// threads.
class Engine {
public:
    virtual ~Engine() = default;

    /// The lines of text in `image`, in reading order. Throws VisionError.
    virtual std::vector<TextObservation> recognizeText(const QImage& image, const TextRequest& request) = 0;
    /// Every code in `image` of every kind the reader knows, in the order found. Throws VisionError.
    virtual std::vector<BarcodeObservation> detectBarcodes(const QImage& image) = 0;
};

/// Tesseract (LSTM) for text and ZXing-cpp for codes. Each thread that recognises text keeps its own Tesseract
/// instance, started on first use and kept until the thread ends.
std::shared_ptr<Engine> systemEngine();

/// The threads recognition runs on. They never expire, so the Tesseract instance each keeps stays warm between
/// recognitions.
QThreadPool& recognitionPool();

/// Tesseract's language codes ("ita+eng") for BCP 47 tags, in the same order; tags it has no data for are left out.
QString tesseractLanguages(const QStringList& languages);

} // namespace Vision
