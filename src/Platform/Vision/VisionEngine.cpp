#include "Platform/Vision/VisionEngine.h"

#include "Platform/Vision/BarcodeReader.h"
#include "Platform/Vision/TesseractText.h"

#include <QThreadPool>

namespace Vision {

namespace {

class SystemEngine final : public Engine {
public:
    std::vector<TextObservation> recognizeText(const QImage& image, const TextRequest& request) override
    {
        return TesseractText::recognize(image, request);
    }
    std::vector<BarcodeObservation> detectBarcodes(const QImage& image) override { return BarcodeReader::read(image); }
};

} // namespace

std::shared_ptr<Engine> systemEngine()
{
    static const auto engine = std::make_shared<SystemEngine>();
    return engine;
}

QThreadPool& recognitionPool()
{
    // Never destroyed: joining its threads from a static destructor, after the application object is gone, would
    // only delay the exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Starting Tesseract costs a third of a second and its memory is per thread: keep few threads, forever.
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("Recognition"));
        return p;
    }();
    return *pool;
}

QString tesseractLanguages(const QStringList& languages)
{
    QStringList codes;
    for (const QString& tag : languages) {
        const QString primary = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        QString code;
        if (primary == QLatin1String("it"))
            code = QStringLiteral("ita");
        else if (primary == QLatin1String("en"))
            code = QStringLiteral("eng");
        if (!code.isEmpty() && !codes.contains(code))
            codes.append(code);
    }
    return codes.join(QLatin1Char('+'));
}

} // namespace Vision
