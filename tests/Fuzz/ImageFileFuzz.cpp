// Opens arbitrary bytes as an image file the user hands the editor. A read either gives nothing or an image
// within the pixel limit, in the editor's pixel formats; it never waits, crashes or allocates past the limit.
#include "Platform/ImageIO/ImageFileReader.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/ImageFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Small enough that the fuzzer's memory limit holds with room to spare; the limit's logic is the same at any size.
constexpr qint64 maximumPixels = qint64(1) << 20;

QString& scratchFile()
{
    static QString path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> app(new QGuiApplication(*argc, *argv));
    static QTemporaryDir folder;
    scratchFile() = folder.path() + QStringLiteral("/input.png");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    ImageIO::ImageFileOptions options;
    options.maximumPixels = maximumPixels;
    options.applyOrientation = true;
    const auto image = ImageIO::decodeImageFile(scratchFile(), options);
    if (!image)
        return 0;
    if (qint64(image->width()) * image->height() > maximumPixels) {
        std::fprintf(stderr, "an image of %d × %d pixels passed the limit\n", image->width(), image->height());
        std::abort();
    }
    const auto normalized = ImageFile::normalized(*image);
    if (normalized && (!Bitmap::isPlainRGB(*normalized) || normalized->size() != image->size())) {
        std::fprintf(stderr, "normalised to format %d\n", int(normalized->format()));
        std::abort();
    }
    return 0;
}
