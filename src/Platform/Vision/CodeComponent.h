#pragma once

#include "Platform/Vision/VisionEngine.h"

namespace Vision {

/// What the code reading component offers. It is loaded on first use: ZXing-cpp costs the idle app nothing.
struct CodeComponent {
    /// Every code in the grayscale `image`, of every format ZXing-cpp reads.
    std::vector<BarcodeObservation> (*read)(const QImage& image);
};

} // namespace Vision

/// The name of the component's entry function, which returns its CodeComponent.
#define VANTORELLE_CODE_COMPONENT_ENTRY "vantorelleCodeComponent"
