#pragma once

#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/DocumentPackageError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

/// A folder holding one editable document: "document.json", the unannotated "original.png" and, optionally,
/// "image.bookmark", the record of the image file it belongs to. A package is written once, through a staging
/// folder moved into place, so it appears whole or not at all, and is never changed afterwards.
namespace DocumentPackage {

inline const QString documentName = QStringLiteral("document.json");
inline const QString originalName = QStringLiteral("original.png");
inline const QString bookmarkName = QStringLiteral("image.bookmark");
inline const QString fileExtension = QStringLiteral("vantorelle");

/// Where the bytes of "original.png" come from.
struct Original {
    enum class Kind {
        /// A decoded image, encoded as PNG at the document's scale.
        image,
        /// Bytes that already form a PNG, written unchanged.
        pngData,
        /// An existing PNG file, cloned (or copied), neither re-encoded nor checked.
        pngFile,
    };
    Kind kind = Kind::image;
    QImage image;
    QByteArray pngData;
    QUrl pngFile;

    static Original fromImage(QImage image) { return { Kind::image, std::move(image), {}, {} }; }
    static Original fromPNGData(QByteArray data) { return { Kind::pngData, {}, std::move(data), {} }; }
    static Original fromPNGFile(QUrl file) { return { Kind::pngFile, {}, {}, std::move(file) }; }
};

/// What a read gives: the decoded original and the document.
struct Contents {
    QImage original;
    AnnotationDocument document;
};

/// Creates the package at exactly `location`, which must not exist yet, in a parent folder that must. Throws the
/// document's `EncodingError` (before anything is touched), `DocumentPackageError::encodingFailed`, or
/// `Files::FileError`; whatever fails, nothing is left at `location` and the staging folder is gone.
void write(const QUrl& location, const Original& original, const AnnotationDocument& document,
    const std::optional<QByteArray>& bookmark);
/// Loads the package at `location`, refusing one that is inconsistent. Throws `DocumentPackageError`, the
/// document's `DocumentError` or `DecodingError`, or `Files::FileError`. Never changes the package.
Contents read(const QUrl& location);
/// PNG bytes of `image` recording 72 × max(1, scale) dots per inch. Throws `DocumentPackageError::encodingFailed`.
QByteArray encodePNG(const QImage& image, double scale);

/// `write` and `read` on a worker thread.
QCoro::Task<> writeAsync(const QUrl& location, const Original& original, const AnnotationDocument& document,
    const std::optional<QByteArray>& bookmark);
QCoro::Task<Contents> readAsync(const QUrl& location);

} // namespace DocumentPackage
