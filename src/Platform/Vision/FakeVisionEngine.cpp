/*
 * Records the image of each request under a mutex, then answers with the test's callback, or with
 * an empty result when none is set.
 */
#include "Platform/Vision/FakeVisionEngine.h"

namespace Vision {

std::vector<TextObservation> FakeVisionEngine::recognizeText(const QImage& image, const TextRequest& request)
{
    {
        QMutexLocker lock(&m_mutex);
        m_textImages.push_back(image);
    }
    // Runs after the lock is released, so a callback may call textImages() without deadlock and
    // finds this image there.
    return onText ? onText(image, request) : std::vector<TextObservation> {};
}

std::vector<BarcodeObservation> FakeVisionEngine::detectBarcodes(const QImage& image)
{
    {
        QMutexLocker lock(&m_mutex);
        m_barcodeImages.push_back(image);
    }
    return onBarcodes ? onBarcodes(image) : std::vector<BarcodeObservation> {};
}

std::vector<QImage> FakeVisionEngine::textImages() const
{
    QMutexLocker lock(&m_mutex);
    return m_textImages;
}

std::vector<QImage> FakeVisionEngine::barcodeImages() const
{
    QMutexLocker lock(&m_mutex);
    return m_barcodeImages;
}

} // namespace Vision
