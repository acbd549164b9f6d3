#pragma once

#include "RecognitionKit/Recognition.h"

#include <QCoroTask>
#include <QImage>

/// Text and code recognition as the capture flow and the clipboard history see it. `TextRecognizer` is the real one.
class TextRecognizing {
public:
    virtual ~TextRecognizing() = default;
    /// The codes in the image when there are any, else its text, else nothing. `scale` is the image's pixels per
    /// point.
    virtual QCoro::Task<Recognition> recognize(QImage image, double scale, bool joinsLines) const = 0;
    /// Gets the engine ready so that the first recognition does not pay for it. Never fails.
    virtual QCoro::Task<> prewarm() const = 0;
};

/// Finds nothing: for benchmarks and flows that never recognize.
class NullTextRecognizer final : public TextRecognizing {
public:
    QCoro::Task<Recognition> recognize(QImage, double, bool) const override { co_return Recognition::nothing(); }
    QCoro::Task<> prewarm() const override { co_return; }
};
