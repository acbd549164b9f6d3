#include "App/Clipboard/ClipboardImageReader.h"

#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageReader.h"
#include "Platform/ImageIO/ImageSource.h"
#include "RecognitionKit/TextRecognizer.h"

#include <QBuffer>
#include <QImageReader>

ClipboardImageReader::ClipboardImageReader(std::shared_ptr<Vision::Engine> engine)
    : m_engine(std::move(engine))
{
}

std::optional<QImage> ClipboardImageReader::firstFrame(const QByteArray& bytes)
{
    const std::optional<QSize> stated = ImageIO::statedPixelSize(bytes);
    if (!stated || stated->isEmpty()
        || qint64(stated->width()) * qint64(stated->height()) > ImageIO::defaultMaximumPixels)
        return std::nullopt;
    if (std::optional<QImage> image = ImageIO::readImage(bytes))
        return image;
    // GIF, TIFF and the other formats Qt reads: the reader's first image is the first frame or page.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(ImageIO::defaultMaximumPixels * 4 / (1024 * 1024)));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<std::optional<QString>> ClipboardImageReader::recognizeText(QByteArray bytes)
{
    auto decoding = Async::onWorker([bytes = std::move(bytes)]() { return firstFrame(bytes); });
    std::optional<QImage> image = co_await decoding;
    if (!image)
        co_return std::nullopt;
    auto reading = recognizeImage(std::move(*image));
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> ClipboardImageReader::recognizeImage(QImage image) const
{
    if (image.isNull() || !m_engine)
        co_return std::nullopt;
    const TextRecognizer recognizer(TextRecognizer::defaultLanguages(), m_engine);
    QStringList parts;
    try {
        // Scale 2: clipboard images are read at their own size, without the enlargement small captures get.
        auto lines = recognizer.recognizeLines(image, 2.0);
        for (const TextLine& line : co_await lines)
            parts.append(line.text);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    try {
        auto codes = recognizer.detectCodes(image);
        parts.append(co_await codes);
    } catch (const std::exception&) {
        // Codes are extra: the lines alone still make the image searchable.
    }
    co_return parts.join(u'\n');
}
