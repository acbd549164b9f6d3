#pragma once

#include "Platform/Vision/VisionEngine.h"

namespace Vision {

/// What the text recognition component offers. It is loaded on first use: Tesseract and the libraries it brings
/// cost the idle app nothing.
struct TextComponent {
    /// The lines of `image` (not empty), in Tesseract's languages `languages` ("ita+eng"), read with the calling
    /// thread's instance for those languages. Throws VisionError.
    std::vector<TextObservation> (*recognize)(const QImage& image, const QString& languages);
};

} // namespace Vision

/// The name of the component's entry function, which returns its TextComponent.
#define VANTORELLE_TEXT_COMPONENT_ENTRY "vantorelleTextComponent"
