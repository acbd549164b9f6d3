/*
 * Builds the encoder's exceptions: each factory pairs a case with a message that names the refused
 * values or the reason, and the private constructor stores both for kind() and what().
 */
#include "GIFKit/GIFError.h"

GIFError::GIFError(Case kind, std::string what)
    : m_kind(kind)
    , m_what(std::move(what))
{
}

GIFError GIFError::makeInvalidSize(std::int64_t width, std::int64_t height)
{
    return GIFError(invalidSize,
        "invalidSize(" + std::to_string(width) + " × " + std::to_string(height) + ", each must lie in 1…65535)");
}

GIFError GIFError::makeInvalidFrameRate(int frameRate)
{
    return GIFError(invalidFrameRate, "invalidFrameRate(" + std::to_string(frameRate) + ")");
}

GIFError GIFError::makeWrongPictureSize(std::int64_t expected, std::int64_t actual)
{
    // The actual byte count is printed first, although it is the second parameter.
    return GIFError(wrongPictureSize,
        "wrongPictureSize(" + std::to_string(actual) + " bytes, expected " + std::to_string(expected) + ")");
}

GIFError GIFError::makeInvalidFrame(std::string reason)
{
    return GIFError(invalidFrame, "invalidFrame(" + reason + ")");
}
