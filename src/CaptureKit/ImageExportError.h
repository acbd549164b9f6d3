#pragma once

#include "CaptureKit/ImageFormat.h"

#include <exception>
#include <string>

/// An image that could not be encoded in `format`. Two errors are equal when their formats are.
class ImageExportError : public std::exception {
public:
    enum Case { encodingFailed };

    static ImageExportError makeEncodingFailed(ImageFormat format) { return ImageExportError(format); }

    Case kind() const { return encodingFailed; }
    ImageFormat format() const { return m_format; }
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const ImageExportError& a, const ImageExportError& b) { return a.m_format == b.m_format; }

private:
    explicit ImageExportError(ImageFormat format)
        : m_format(format)
        , m_what("encodingFailed(" + format.rawValue().toStdString() + ")")
    {
    }

    ImageFormat m_format;
    std::string m_what;
};
