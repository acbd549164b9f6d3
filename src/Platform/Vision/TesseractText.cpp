/*
 * Checks a text request, then passes it to a recognition component that is loaded when the first
 * valid request arrives. Bad languages and empty images are turned away before the load, so they
 * cost nothing and the component can rely on both.
 */
#include "Platform/Vision/TesseractText.h"

#include "Platform/Modules/ModuleLoader.h"
#include "Platform/Vision/TextComponent.h"

#include <QCoreApplication>

namespace Vision::TesseractText {

namespace {

const TextComponent& load()
{
    try {
        // LoadError is turned into VisionError, so callers have one exception type to catch for
        // every failure here.
        return *Modules::call<const TextComponent>("vantorelle-text", VANTORELLE_TEXT_COMPONENT_ENTRY);
    } catch (const Modules::LoadError& error) {
        throw VisionError(
            QCoreApplication::translate("Vision", "Text recognition is not available: %1").arg(error.reason()));
    }
}

const TextComponent& component()
{
    // A failed load leaves the static unset, so the next recognition tries again (after a package is installed).
    static const TextComponent& loaded = load();
    return loaded;
}

} // namespace

std::vector<TextObservation> recognize(const QImage& image, const TextRequest& request)
{
    // Unsupported tags drop out silently: "de-DE" with "en-US" gives "eng", while "de-DE" alone
    // gives an empty string and the error below.
    const QString languages = tesseractLanguages(request.languages);
    if (languages.isEmpty())
        throw VisionError(QCoreApplication::translate("Vision", "Text recognition does not support the languages %1.")
                              .arg(request.languages.join(QLatin1String(", "))));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw VisionError(QCoreApplication::translate("Vision", "The image to recognize is empty."));
    return component().recognize(image, languages);
}

} // namespace Vision::TesseractText
