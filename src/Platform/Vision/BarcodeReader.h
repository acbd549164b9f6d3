#pragma once

#include "Platform/Vision/VisionEngine.h"

namespace Vision::BarcodeReader {

/// Every code in `image`, of every format ZXing-cpp reads (in its component, loaded on first use). Throws VisionError
/// when the component cannot be loaded.
std::vector<BarcodeObservation> read(const QImage& image);

} // namespace Vision::BarcodeReader
