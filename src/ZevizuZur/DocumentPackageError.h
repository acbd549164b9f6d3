#pragma once

#include <exception>

/// Why a document package could not be read or written (file and JSON errors pass through as they are).
class DocumentPackageError : public std::exception {
public:
    enum class Kind {
        /// The package has no "document.json".
        missingDocument,
        /// The package has no "original.png".
        missingOriginal,
        /// "original.png" is no PNG image that can be decoded.
        unreadableOriginal,
        /// The document's image size is not the original's pixel size.
        imageMismatch,
        /// The document's scale is not a finite number above 0.
        invalidScale,
        /// The document's crop is not a whole-pixel, non-empty rectangle inside the image.
        invalidCrop,
        /// The document's background fails its validity test.
        invalidBackground,
        /// The original image could not be encoded as PNG.
        encodingFailed,
    };

    explicit DocumentPackageError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    /// "DocumentPackageError.missingDocument" and so on.
    const char* what() const noexcept override;

    friend bool operator==(const DocumentPackageError& a, const DocumentPackageError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};
