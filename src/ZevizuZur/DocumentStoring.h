#pragma once

#include "ZevizuZur/AnnotationDocument.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>
#include <string>

namespace DocumentPackage {

/// Where a package's image comes from.
struct Original {
    enum class Kind { image, pngData, pngFile };
    Kind kind = Kind::image;
    QImage image;
    QByteArray pngData;
    QUrl pngFile;

    static Original fromImage(QImage image) { return { Kind::image, std::move(image), {}, {} }; }
    static Original fromPNGData(QByteArray data) { return { Kind::pngData, {}, std::move(data), {} }; }
    static Original fromPNGFile(QUrl file) { return { Kind::pngFile, {}, {}, std::move(file) }; }
};

} // namespace DocumentPackage

/// The document library's error: the image file could not be linked to its package.
class DocumentLibraryError : public std::exception {
public:
    static DocumentLibraryError linkFailed(int code) { return DocumentLibraryError(code); }
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    explicit DocumentLibraryError(int code)
        : m_code(code)
        , m_what("DocumentLibraryError.linkFailed(" + std::to_string(code) + ")")
    {
    }
    int m_code;
    std::string m_what;
};

/// Storing the editable document of a saved capture, as the capture flow asks for it.
class DocumentStoring {
public:
    virtual ~DocumentStoring() = default;
    /// Stores a new editable document for the image file `imageFile` (whose exact bytes are `writtenBytes`) and
    /// returns the package's URL; throws when the package or its link cannot be written.
    virtual QCoro::Task<QUrl> save(
        AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile, QByteArray writtenBytes)
        = 0;
};
