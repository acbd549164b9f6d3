#pragma once

#include "ClipboardKit/ClipboardHistory.h"
#include "RecognitionKit/TextRecognizing.h"

/// The app's reader of the text in clipboard images: the image is decoded on a worker thread (its first frame, the
/// size its header states held to the history's cap before any decode) and read on the recognizer's threads; the
/// lines come joined with line feeds. Nothing for bytes that are no image.
/// Stand-in: the codes in an image are read only when it holds no text, as the capture's recognizer does.
class ClipboardImageReader final : public ClipboardImageReading {
public:
    explicit ClipboardImageReader(TextRecognizing& recognizer)
        : m_recognizer(recognizer)
    {
    }

    QCoro::Task<std::optional<QString>> recognizeText(QByteArray bytes) override;

private:
    TextRecognizing& m_recognizer;
};
