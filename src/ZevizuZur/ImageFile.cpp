#include "ZevizuZur/ImageFile.h"

#include "CoreKit/Numbers.h"
#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageFileReader.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/CocoaError.h"

#include <cmath>

namespace ImageFile {

Contents readNow(const QUrl& url)
{
    const auto fail = [&url]() { return CocoaError(CocoaError::fileReadCorruptFile, url); };
    if (!url.isLocalFile())
        throw fail();
    ImageIO::ImageFileOptions options;
    options.maximumPixels = Bitmap::maximumPixels;
    options.applyOrientation = true;
    const auto decoded = ImageIO::decodeImageFile(url.toLocalFile(), options);
    if (!decoded)
        throw fail();
    auto image = normalized(*decoded);
    if (!image)
        throw fail();
    // Qt keeps the resolution in dots per metre; a file without one reads as Qt's 72 dpi.
    const double dotsPerInch = decoded->dotsPerMeterX() * 0.0254;
    return { std::move(*image), scaleForResolution(dotsPerInch) };
}

QCoro::Task<Contents> read(const QUrl& url)
{
    auto task = Async::onWorker([url]() { return readNow(url); });
    co_return co_await task;
}

std::optional<QImage> normalized(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    if (Bitmap::isPlainRGB(image))
        return image;
    return Bitmap::converted(image, Bitmap::hasAlpha(image));
}

double scaleForResolution(double dotsPerInch)
{
    if (!std::isfinite(dotsPerInch) || dotsPerInch < 72)
        return 1;
    const double ratio = dotsPerInch / 72;
    const double whole = Numbers::roundHalfAway(ratio);
    return std::fabs(ratio - whole) < 0.01 ? whole : 1;
}

} // namespace ImageFile
