/*
 * Holds the value logic of the capture flow: geometry between screen points and image pixels,
 * cropping, encoding, file naming and writing, preferences and link detection. A selection is
 * turned into pixels by `pixelRect` and cut out by `cropped`; an image becomes bytes in
 * `ImageEncoder::encode`, which `CaptureFileWriter::write` stores under a free name from
 * `CaptureFileNamer`. Apart from the primary screen's height, the pictures folder and the files
 * written, results depend only on the arguments and the object's own fields.
 */
#include "App/CaptureFlowTypes.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent>

#include <cerrno>
#include <cmath>

namespace ScreenGeometry {

// Maps a rectangle in global points to pixels of the display's image, clipped to that image; none
// when less than one pixel is left, as for a selection wholly off the display.
std::optional<QRect> pixelRect(const QRectF& rect, const QRectF& frame, double scale, qint64 width, qint64 height)
{
    const QRectF local = rect.translated(-frame.x(), -frame.y()).normalized();
    // Edges are rounded, not sizes, so neighbouring selections share an edge without gap or
    // overlap. At scale 2, a local left of 10.3 and width of 50.4 give edges 21 and 121, so 100
    // pixels, where rounding the width itself would give 101.
    auto edge = [scale](double value) { return static_cast<qint64>(std::round(value * scale)); };
    const qint64 x0 = edge(local.left()), y0 = edge(local.top());
    const qint64 x1 = edge(local.left() + local.width()), y1 = edge(local.top() + local.height());
    const qint64 left = std::max<qint64>(x0, 0), top = std::max<qint64>(y0, 0);
    const qint64 right = std::min<qint64>(x1, width), bottom = std::min<qint64>(y1, height);
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// The way back from `pixelRect`, exact only up to its rounding and clipping; `scale` must not be
// zero.
QRectF globalRect(const QRect& pixelRect, const QRectF& frame, double scale)
{
    return QRectF(frame.x() + pixelRect.x() / scale, frame.y() + pixelRect.y() / scale, pixelRect.width() / scale,
        pixelRect.height() / scale);
}

std::optional<int> displayIndex(const QList<QRectF>& frames, const QPointF& point)
{
    if (frames.isEmpty())
        return std::nullopt;
    for (int i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // Left and top edges belong to a display, right and bottom don't: with displays side by
        // side from 0 and 1920, x = 1920 is on the second only.
        if (f.left() <= point.x() && point.x() < f.left() + f.width() && f.top() <= point.y()
            && point.y() < f.top() + f.height())
            return i;
    }
    // The point lies in no frame, as in a gap between displays or on an outer right edge, so the
    // nearest frame wins; on a tie the earlier one stays.
    int best = 0;
    double bestDistance = INFINITY;
    for (int i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // Zero while the point is within the frame's width, otherwise the distance to the nearer
        // side. A point 30 left of and 40 above a frame is 50 away.
        const double dx = std::max({ f.left() - point.x(), point.x() - (f.left() + f.width()), 0.0 });
        const double dy = std::max({ f.top() - point.y(), point.y() - (f.top() + f.height()), 0.0 });
        const double distance = std::hypot(dx, dy);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Switches between a y axis that grows downwards and one that grows upwards, and undoes itself:
// with height 1080, a rectangle at y 100 and 200 high moves to 780, and flipping that gives 100
// again.
QRectF flip(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height());
}

double mainDisplayHeight()
{
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->geometry().height();
    return 0;
}

} // namespace ScreenGeometry

// `rect` is in the same global points as `frame`; the limits come from the image's own pixel size.
// The result is a copy with its own pixels.
std::optional<QImage> DisplayCapture::cropped(const QRectF& rect) const
{
    const auto pixels = ScreenGeometry::pixelRect(rect, frame, scale, image.width(), image.height());
    if (!pixels)
        return std::nullopt;
    return image.copy(*pixels);
}

CaptureError::CaptureError(Kind kind, QString domain, qint64 code)
    : m_kind(kind)
    , m_domain(std::move(domain))
    , m_code(code)
{
    // Uses `m_domain`, since the parameter has been moved from by now. Only the system kind
    // carries domain and code in its text.
    switch (kind) {
    case Kind::system:
        m_what = "CaptureError.system(" + m_domain.toStdString() + " " + std::to_string(code) + ")";
        break;
    case Kind::permissionDenied:
        m_what = "CaptureError.permissionDenied";
        break;
    case Kind::noDisplays:
        m_what = "CaptureError.noDisplays";
        break;
    case Kind::windowUnavailable:
        m_what = "CaptureError.windowUnavailable";
        break;
    }
}

namespace ImageFormats {

QString fileExtension(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("png");
    case ImageFormat::jpeg:
        return QStringLiteral("jpg");
    case ImageFormat::heic:
        return QStringLiteral("heic");
    }
    return {};
}

// Accepts "jpeg" as well as the "jpg" that `fileExtension` gives, in any letter case; the
// extension comes without its dot.
std::optional<ImageFormat> fromFileExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("png"))
        return ImageFormat::png;
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return ImageFormat::jpeg;
    if (lower == QLatin1String("heic"))
        return ImageFormat::heic;
    return std::nullopt;
}

QString displayName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("PNG");
    case ImageFormat::jpeg:
        return QStringLiteral("JPEG");
    case ImageFormat::heic:
        return QStringLiteral("HEIC");
    }
    return {};
}

} // namespace ImageFormats

ImageExportError::ImageExportError(ImageFormat format)
    : m_format(format)
    , m_what("ImageExportError.encodingFailed(" + ImageFormats::displayName(format).toStdString() + ")")
{
}

namespace ImageEncoder {

// Returns the whole file in memory or throws ImageExportError: for HEIC, for a null image and when
// the writer fails. The caller's image stays unchanged.
QByteArray encode(const QImage& image, ImageFormat format, bool transparent, double scale)
{
    QImage source = image;
    // JPEG has no alpha channel, so see-through parts are laid on white first; PNG keeps them.
    if (transparent && format != ImageFormat::png) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        source = flat;
    }
    if (format == ImageFormat::heic || source.isNull())
        throw ImageExportError::encodingFailed(format);
    // Stores 72 dots per inch for each unit of scale, in dots per metre, so a scale 2 capture is
    // shown at its size on screen: 72 × 2 / 0.0254 gives 5669. A scale below 1 counts as 1.
    const int dotsPerMeter = int(std::round(72.0 * std::max(scale, 1.0) / 0.0254));
    source.setDotsPerMeterX(dotsPerMeter);
    source.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ImageFormat::png ? "png" : "jpeg");
    if (format == ImageFormat::jpeg)
        writer.setQuality(90);
    if (!writer.write(source))
        throw ImageExportError::encodingFailed(format);
    return bytes;
}

} // namespace ImageEncoder

QString CaptureFileNamer::fileName(const QDateTime& date, const QString& extension, int counter) const
{
    // The first try has no number and the second gets " (2)", so a counter of 1 or less leaves the
    // name plain.
    const QString suffix = counter >= 2 ? QStringLiteral(" (%1)").arg(counter) : QString();
    return QStringLiteral("Vantorelle ") + date.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + suffix
        + QLatin1Char('.') + extension;
}

// Writes on a worker thread and returns the file's URL. The name is settled by the attempt to
// create it, not by a look beforehand, so two writers can't take the same name and no existing
// file is overwritten.
QCoro::Task<QUrl> CaptureFileWriter::write(QByteArray data, ImageFormat format, QDateTime date, QString folder) const
{
    // Copied so that the worker needs nothing from this object, which may be gone before the write
    // ends.
    const auto namer = this->namer;
    QFuture<QString> future = QtConcurrent::run([=]() {
        Files::makeDirectories(folder);
        for (int counter = 1; counter <= 1000; ++counter) {
            const QString candidate
                = folder + QLatin1Char('/') + namer.fileName(date, ImageFormats::fileExtension(format), counter);
            try {
                Files::createExclusive(candidate, data);
                return candidate;
            } catch (const Files::FileError& error) {
                // Only a name already taken leads to the next number; a full disk or missing
                // permission fails at once, and so does the 1000th clash.
                if (error.code() != EEXIST || counter == 1000)
                    throw;
            }
        }
        throw Files::FileError(QStringLiteral("open"), folder, EEXIST);
    });
    // The wait only resumes this coroutine when the worker is done; an exception it throws is
    // dropped here because `result` below raises the worker's failure again.
    try {
        co_await qCoro(future).waitForFinished();
    } catch (...) {
    }
    try {
        co_return QUrl::fromLocalFile(future.result());
    } catch (const QUnhandledException& wrapped) {
        // Qt wraps an exception that isn't a QException when it crosses threads; unwrapping it
        // lets callers catch the FileError itself.
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

std::optional<Async::Duration> previewCloseDelayDuration(PreviewCloseDelay delay)
{
    if (delay == PreviewCloseDelay::never)
        return std::nullopt;
    // The enum's numeric values are the seconds, so a new delay needs its length as its value;
    // none means the card isn't closed by time.
    return std::chrono::seconds(static_cast<int>(delay));
}

QString CapturePreferences::captureFolder() const
{
    if (saveFolder)
        return *saveFolder;
    return Files::picturesDirectory() + QStringLiteral("/Vantorelle");
}

CaptureOptions CapturePreferences::captureOptions() const
{
    return CaptureOptions { hideDesktopIcons, hideDesktopWidgets, {} };
}

namespace AreaSelectionOverlayTypes {
QString endReasonName(EndReason reason)
{
    switch (reason) {
    case EndReason::selected:
        return QStringLiteral("selected");
    case EndReason::escape:
        return QStringLiteral("escape");
    case EndReason::cancelled:
        return QStringLiteral("cancelled");
    case EndReason::resignedActive:
        return QStringLiteral("resignedActive");
    case EndReason::spaceChanged:
        return QStringLiteral("spaceChanged");
    case EndReason::displaysChanged:
        return QStringLiteral("displaysChanged");
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new reason isn't named above.
    return QStringLiteral("unknown");
}
} // namespace AreaSelectionOverlayTypes

std::optional<QUrl> Recognition::link() const
{
    // Two codes give no link even if both are web addresses, as there would be no single one to
    // open.
    if (kind != Kind::codes || codes.size() != 1)
        return std::nullopt;
    const QUrl url(codes.first().trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host pass, so a scanned code can't offer to open a local file or
    // start another program through its own scheme.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url;
}
