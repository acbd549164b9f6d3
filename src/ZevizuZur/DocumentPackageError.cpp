/*
 * Turns an error's stored kind into a string literal, so the pointer stays valid after the error
 * object is gone and nothing is allocated.
 */
#include "ZevizuZur/DocumentPackageError.h"

const char* DocumentPackageError::what() const noexcept
{
    switch (m_kind) {
    case Kind::missingDocument:
        return "DocumentPackageError.missingDocument";
    case Kind::missingOriginal:
        return "DocumentPackageError.missingOriginal";
    case Kind::unreadableOriginal:
        return "DocumentPackageError.unreadableOriginal";
    case Kind::imageMismatch:
        return "DocumentPackageError.imageMismatch";
    case Kind::invalidScale:
        return "DocumentPackageError.invalidScale";
    case Kind::invalidCrop:
        return "DocumentPackageError.invalidCrop";
    case Kind::invalidBackground:
        return "DocumentPackageError.invalidBackground";
    case Kind::encodingFailed:
        return "DocumentPackageError.encodingFailed";
    }
    // Reached only when no case matches, such as an integer cast to Kind or a new kind without a
    // case.
    return "DocumentPackageError";
}
