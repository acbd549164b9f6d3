#include "Platform/Vision/TextComponent.h"

#include <QCoreApplication>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>

namespace {

// Tesseract's LSTM asks OpenMP for several threads per layer. On a small or busy machine they only fight each
// other (OpenMP's threads spin while they wait), and one thread gives the same text several times faster.
// OMP_THREAD_LIMIT cannot be set from here: libgomp reads it once when it loads, before main(), and glibc
// restores the environment it was started with after any earlier hook. Turning off active parallel regions for the
// calling thread has the same effect: every region Tesseract opens on it runs on that one thread.
void runOpenMpOnCallingThreadOnly()
{
    using SetMaxActiveLevels = void (*)(int);
    // Looked up rather than linked: a Tesseract built without OpenMP has nothing to limit.
    static const auto setMaxActiveLevels
        = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels)
        setMaxActiveLevels(0);
}

struct TessDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};
using TessPointer = std::unique_ptr<tesseract::TessBaseAPI, TessDeleter>;

QString tr(const char* text)
{
    return QCoreApplication::translate("Vision", text);
}

/// The calling thread's instance for `languages` ("ita+eng"), started on first use.
tesseract::TessBaseAPI& engineFor(const QString& languages)
{
    thread_local std::map<QString, TessPointer> engines;
    auto found = engines.find(languages);
    if (found != engines.end())
        return *found->second;

    runOpenMpOnCallingThreadOnly();
    TessPointer api(new tesseract::TessBaseAPI);
    const QByteArray code = languages.toUtf8();
    if (api->Init(nullptr, code.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw Vision::VisionError(tr("The text recognition data for %1 is missing.").arg(languages));
    // Tesseract otherwise prints its notes (an unknown resolution, an empty page) on standard error.
    api->SetVariable("debug_file", "/dev/null");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return *engines.emplace(languages, std::move(api)).first->second;
}

/// The lines of `image` in `languages`, from the top.
std::vector<Vision::TextObservation> recognizeLines(const QImage& image, const QString& languages)
{
    using Vision::TextObservation;
    using Vision::VisionError;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    tesseract::TessBaseAPI& api = engineFor(languages);
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    // Screen text carries no resolution; this one keeps Tesseract's size heuristics right for text of 10 to 40 px.
    api.SetSourceResolution(144);
    const bool failed = api.Recognize(nullptr) != 0;
    std::vector<TextObservation> lines;
    if (failed) {
        api.Clear();
        throw VisionError(tr("The text recognition engine failed on this image."));
    }

    const double width = rgb.width();
    const double height = rgb.height();
    // Tesseract's boxes are in pixels from the top-left corner, right and bottom exclusive.
    const auto normalised = [&](int left, int top, int right, int bottom) {
        return QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
    };
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        // Walked symbol by symbol so that each line comes with its characters; a line without any is never visited,
        // as an empty one would be skipped.
        bool inLine = false;
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                inLine = it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                if (!inLine)
                    continue;
                std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                TextObservation line;
                if (utf8) {
                    QString text = QString::fromUtf8(utf8.get());
                    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
                        text.chop(1);
                    line.topCandidate = text;
                }
                line.boundingBox = normalised(left, top, right, bottom);
                lines.push_back(std::move(line));
            }
            if (!inLine || !it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
                continue;
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!symbol)
                continue;
            lines.back().characters.push_back(Vision::CharacterObservation { QString::fromUtf8(symbol.get()),
                normalised(left, top, right, bottom), it->Confidence(tesseract::RIL_SYMBOL) / 100.0 });
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api.Clear();
    return lines;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Vision::TextComponent* vantorelleTextComponent()
{
    static const Vision::TextComponent component { &recognizeLines };
    return &component;
}
