#include "Platform/Vision/BarcodeReader.h"

#include "Platform/Modules/ModuleLoader.h"
#include "Platform/Vision/CodeComponent.h"

#include <QCoreApplication>

namespace Vision::BarcodeReader {

namespace {

const CodeComponent& load()
{
    try {
        return *Modules::call<const CodeComponent>("vantorelle-codes", VANTORELLE_CODE_COMPONENT_ENTRY);
    } catch (const Modules::LoadError& error) {
        throw VisionError(
            QCoreApplication::translate("Vision", "Code reading is not available: %1").arg(error.reason()));
    }
}

const CodeComponent& component()
{
    // A failed load leaves the static unset, so the next reading tries again (after a package is installed).
    static const CodeComponent& loaded = load();
    return loaded;
}

} // namespace

std::vector<BarcodeObservation> read(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    return component().read(image.convertToFormat(QImage::Format_Grayscale8));
}

} // namespace Vision::BarcodeReader
