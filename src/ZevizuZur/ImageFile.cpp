/*
 * Decodes a local image file into the editor's pixel formats and derives its scale from the stored
 * resolution. `read` runs `readNow` on a worker; `readNow` decodes, passes the image through
 * `normalized` and its dots per inch through `scaleForResolution`. When decoding or converting
 * gives nothing, the file is looked at again to choose the error, so the reason describes the file
 * as it is at that moment.
 */
#include "ZevizuZur/ImageFile.h"

#include "CoreKit/Numbers.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/ImageFileReader.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/CocoaError.h"

#include <QImageReader>

#include <cerrno>
#include <cmath>

namespace ImageFile {

namespace {

/// Why a file that could not be decoded was refused, looked at once it has been: for the log and the error.
QString refusalReason(const QString& path)
{
    try {
        Files::checkRegularFile(path);
    } catch (const Files::FileError& error) {
        switch (error.code()) {
        case EINVAL:
            return QStringLiteral("not a regular file");
        case ELOOP:
            return QStringLiteral("a link");
        case EFBIG:
            return QStringLiteral("too large");
        default:
            return Async::systemCause(Async::ErrorDomain::posix, error.code());
        }
    }
    // The reader takes the size without decoding the pixels. Widening to 64 bits before
    // multiplying matters: 50000 by 50000 is 2.5 billion, more than a 32-bit int holds.
    const QSize declared = QImageReader(path).size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > Bitmap::maximumPixels)
        return QStringLiteral("too large");
    return QStringLiteral("damaged or not an image");
}

} // namespace

Contents readNow(const QUrl& url)
{
    const auto fail = [&url]() {
        // A file that is gone, or may not be read, is not one of the wrong format.
        const QString path = Files::localPath(url);
        try {
            Files::checkRegularFile(path);
        } catch (const Files::FileError& error) {
            // ENOTDIR means that a parent in the path is no directory, so no file can exist there
            // either.
            if (error.code() == ENOENT || error.code() == ENOTDIR)
                return CocoaError(CocoaError::fileReadNoSuchFile, url, refusalReason(path));
            if (error.code() == EACCES || error.code() == EPERM)
                return CocoaError(CocoaError::fileReadNoPermission, url, refusalReason(path));
        }
        return CocoaError(CocoaError::fileReadCorruptFile, url, refusalReason(path));
    };
    if (!url.isLocalFile())
        throw CocoaError(CocoaError::fileReadCorruptFile, url, QStringLiteral("not a local file"));
    ImageIO::ImageFileOptions options;
    options.maximumPixels = Bitmap::maximumPixels;
    options.applyOrientation = true;
    const auto decoded = ImageIO::decodeImageFile(Files::localPath(url), options);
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
    // The lambda keeps its own copy of the URL, so the worker does not depend on the caller's
    // object.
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
    // Without the lower bound, 0.5 dpi would have a ratio within 0.01 of 0 and give a scale of 0.
    if (!std::isfinite(dotsPerInch) || dotsPerInch < 72)
        return 1;
    const double ratio = dotsPerInch / 72;
    const double whole = Numbers::roundHalfAway(ratio);
    // The tolerance absorbs the rounding to whole dots per metre: 144 dpi is stored as 5669, reads
    // back as about 143.99 and still gives 2, while 96 dpi has ratio 1.33 and gives 1.
    return std::fabs(ratio - whole) < 0.01 ? whole : 1;
}

} // namespace ImageFile
