#include "Platform/Vision/TesseractText.h"

#include <QCoreApplication>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// OpenMP reads OMP_THREAD_LIMIT once, when libgomp (loaded with Tesseract) initialises, before main() runs.
// Tesseract's LSTM asks for several threads per layer; on a small machine they only fight each other, and one
// thread gives the same text several times faster. .preinit_array runs before any shared library's
// initialiser, so the limit is in place in time. An explicit value in the environment is left alone.
void limitOpenMpThreads(int, char**, char**)
{
    setenv("OMP_THREAD_LIMIT", "1", 0);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const limitOpenMpThreadsEntry)(int, char**, char**)
    = &limitOpenMpThreads;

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

    setenv("OMP_THREAD_LIMIT", "1", 0);
    TessPointer api(new tesseract::TessBaseAPI);
    const QByteArray code = languages.toUtf8();
    if (api->Init(nullptr, code.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw Vision::VisionError(tr("The text recognition data for %1 is missing.").arg(languages));
    // Tesseract otherwise prints its notes (an unknown resolution, an empty page) on standard error.
    api->SetVariable("debug_file", "/dev/null");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return *engines.emplace(languages, std::move(api)).first->second;
}

} // namespace

namespace Vision::TesseractText {

std::vector<TextObservation> recognize(const QImage& image, const TextRequest& request)
{
    const QString languages = tesseractLanguages(request.languages);
    if (languages.isEmpty())
        throw VisionError(tr("Text recognition does not support the languages %1.").arg(request.languages.join(QLatin1String(", "))));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw VisionError(tr("The image to recognize is empty."));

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
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            TextObservation line;
            if (utf8) {
                QString text = QString::fromUtf8(utf8.get());
                while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
                    text.chop(1);
                line.topCandidate = text;
            }
            // Tesseract's box is in pixels from the top-left corner, right and bottom exclusive.
            line.boundingBox = QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

} // namespace Vision::TesseractText
