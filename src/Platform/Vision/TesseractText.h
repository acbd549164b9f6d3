#pragma once

#include "Platform/Vision/VisionEngine.h"

namespace Vision::TesseractText {

/// Recognises the lines of `image` with the calling thread's Tesseract instance for the request's languages.
std::vector<TextObservation> recognize(const QImage& image, const TextRequest& request);

} // namespace Vision::TesseractText
