/*
 * Writes an editable document to a folder and loads it back with checks. A write builds the
 * complete folder under a hidden staging name and moves it to its final name as the last step,
 * while a read looks for both files, decodes them and then tests the document against the decoded
 * pixels. No state is kept between calls, and the two async functions run the blocking ones on a
 * worker.
 */
#include "ZevizuZur/DocumentPackage.h"

#include "Platform/Async/Run.h"
#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileCopy.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FolderOperations.h"
#include "Platform/ImageIO/ImageFileReader.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/Geometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace DocumentPackage {

namespace {

// Far more than any document the editor writes; a bound keeps a crafted package from taking the memory.
constexpr qint64 maximumDocumentSize = qint64(64) << 20;

QString packageEntry(const QString& package, const QString& name)
{
    return package + QLatin1Char('/') + name;
}

bool isMissing(const QString& path)
{
    struct stat info {};
    // Only a path that does not exist counts as missing. Any other stat failure, such as a denied
    // permission, gives false, so the read that follows reports it.
    return ::stat(Files::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void checkCrop(const AnnotationDocument& document)
{
    // No crop is valid.
    if (!document.crop)
        return;
    const QRectF& crop = *document.crop;
    const QRectF standard = Geometry::standardized(crop);
    const bool whole = Geometry::equal(crop, Geometry::integral(crop));
    // Negating the comparison also makes a NaN size count as empty.
    const bool empty = !(standard.width() > 0 && standard.height() > 0);
    // Touching the edge is allowed: in an image 30 wide, a crop at x 10 may be 20 wide (10 + 20 <=
    // 30) but not 21.
    const bool within = standard.x() >= 0 && standard.y() >= 0
        && standard.x() + standard.width() <= document.imageSize.width()
        && standard.y() + standard.height() <= document.imageSize.height();
    if (!whole || empty || !within)
        throw DocumentPackageError(DocumentPackageError::Kind::invalidCrop);
}

} // namespace

QByteArray encodePNG(const QImage& image, double scale)
{
    ImageIO::ImageProperties properties;
    // A scale of 2 gives 144, while 0.5 or NaN falls back to 72.
    properties.dotsPerInch = 72 * std::max(1.0, scale);
    const auto bytes = ImageIO::writeImage(image, ImageIO::pngType, properties);
    if (!bytes)
        throw DocumentPackageError(DocumentPackageError::Kind::encodingFailed);
    return *bytes;
}

void write(const QUrl& location, const Original& original, const AnnotationDocument& document,
    const std::optional<QByteArray>& bookmark)
{
    const QByteArray json = document.encodedJSON();
    // Cleaning drops a trailing slash, with which absolutePath below would name the package itself
    // instead of its parent.
    const QString package = QDir::cleanPath(Files::localPath(location));
    // A sibling of the package, so the final move stays within one parent folder.
    const QString staging = QFileInfo(package).absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".staging");
    Files::FaultInjection::reach("mkdir", staging);
    if (::mkdir(Files::encodeName(staging).constData(), 0755) != 0)
        throw Files::FileError(QStringLiteral("mkdir"), staging, errno);
    // Set up only once mkdir has succeeded, so a failed mkdir never removes a folder that was
    // already there. It also runs after a successful move, when the staging name is no longer in
    // use.
    const auto cleanUp = qScopeGuard([&staging]() {
        try {
            Files::removeItem(staging);
        } catch (const Files::FileError&) {
            // Left for the library's clean-up; the write's own outcome matters more.
        }
    });

    const QString originalPath = packageEntry(staging, originalName);
    // Only a decoded image is encoded here; wrong bytes in the other two kinds surface when the
    // package is read.
    switch (original.kind) {
    case Original::Kind::image:
        Files::createExclusive(originalPath, encodePNG(original.image, document.scale));
        break;
    case Original::Kind::pngData:
        Files::createExclusive(originalPath, original.pngData);
        break;
    case Original::Kind::pngFile:
        Files::cloneFile(Files::localPath(original.pngFile), originalPath);
        break;
    }
    Files::createExclusive(packageEntry(staging, documentName), json);
    if (bookmark)
        Files::createExclusive(packageEntry(staging, bookmarkName), *bookmark);
    // Must stay after the last file is created, since the folder is visible under its package name
    // from here on.
    Files::renameFolderNoReplace(staging, package);
}

Contents read(const QUrl& location)
{
    const QString package = Files::localPath(location);
    const QString documentPath = packageEntry(package, documentName);
    if (isMissing(documentPath))
        throw DocumentPackageError(DocumentPackageError::Kind::missingDocument);
    AnnotationDocument document = AnnotationDocument::decodeJSON(Files::readRegularFile(documentPath, maximumDocumentSize));

    const QString originalPath = packageEntry(package, originalName);
    if (isMissing(originalPath))
        throw DocumentPackageError(DocumentPackageError::Kind::missingOriginal);
    ImageIO::ImageFileOptions options;
    options.maximumPixels = Bitmap::maximumPixels;
    // The document's size refers to the pixels as stored: a quarter turn would make 300 x 200 into
    // 200 x 300 and fail the size check below.
    options.applyOrientation = false;
    options.requiredFormat = "png";
    auto original = ImageIO::decodeImageFile(originalPath, options);
    if (!original)
        throw DocumentPackageError(DocumentPackageError::Kind::unreadableOriginal);

    // Comes before the crop check, which trusts imageSize as the bounds of the real pixels.
    if (document.imageSize.width() != double(original->width()) || document.imageSize.height() != double(original->height()))
        throw DocumentPackageError(DocumentPackageError::Kind::imageMismatch);
    // Infinity is greater than 0, so the finite test is needed as well.
    if (!(std::isfinite(document.scale) && document.scale > 0))
        throw DocumentPackageError(DocumentPackageError::Kind::invalidScale);
    checkCrop(document);
    if (document.background && !document.background->isValid())
        throw DocumentPackageError(DocumentPackageError::Kind::invalidBackground);
    return { std::move(*original), std::move(document) };
}

QCoro::Task<> writeAsync(const QUrl& location, const Original& original, const AnnotationDocument& document,
    const std::optional<QByteArray>& bookmark)
{
    // The lambda captures copies, because the caller's references may be gone by the time the
    // worker runs.
    auto task = Async::onWorker(
        [location, original, document, bookmark]() { write(location, original, document, bookmark); });
    co_await task;
}

QCoro::Task<Contents> readAsync(const QUrl& location)
{
    auto task = Async::onWorker([location]() { return read(location); });
    co_return co_await task;
}

} // namespace DocumentPackage
