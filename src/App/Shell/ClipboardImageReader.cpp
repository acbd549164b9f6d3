#include "App/Shell/ClipboardImageReader.h"

#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageFileReader.h"

QCoro::Task<std::optional<QString>> ClipboardImageReader::recognizeText(QByteArray bytes)
{
    auto decoding = Async::onWorker([bytes = std::move(bytes)]() {
        return ImageIO::decodeImage(bytes, ImageIO::ImageFileOptions { 16'000'000, true, {} });
    });
    std::optional<QImage> image = co_await decoding;
    if (!image)
        co_return std::nullopt;
    // At scale 2 the recognizer reads the image at its own size rather than enlarging it first.
    auto recognition = m_recognizer.recognize(std::move(*image), 2.0, false);
    const Recognition result = co_await recognition;
    co_return result.clipboardText().value_or(QString());
}
