#pragma once

#include "Platform/Vision/VisionEngine.h"

#include <QMutex>

#include <functional>

namespace Vision {

/// An engine for tests: answers with what the test gave it and remembers the images it was shown.
class FakeVisionEngine final : public Engine {
public:
    /// Called for every text request; its result is the answer. Defaults to no lines.
    std::function<std::vector<TextObservation>(const QImage&, const TextRequest&)> onText;
    /// Called for every code request; its result is the answer. Defaults to no codes.
    std::function<std::vector<BarcodeObservation>(const QImage&)> onBarcodes;

    std::vector<TextObservation> recognizeText(const QImage& image, const TextRequest& request) override;
    std::vector<BarcodeObservation> detectBarcodes(const QImage& image) override;

    std::vector<QImage> textImages() const;
    std::vector<QImage> barcodeImages() const;

private:
    mutable QMutex m_mutex;
    std::vector<QImage> m_textImages;
    std::vector<QImage> m_barcodeImages;
};

} // namespace Vision
