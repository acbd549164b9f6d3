#pragma once

#include "Platform/Vision/VisionEngine.h"

namespace Vision::BarcodeReader {

/// Every code in `image`, of every format ZXing-cpp reads.
std::vector<BarcodeObservation> read(const QImage& image);

} // namespace Vision::BarcodeReader
