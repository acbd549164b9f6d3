/*
 * Converts image formats to and from text, with the raw value as the base from which the content
 * type and most extensions are built.
 */
#include "CaptureKit/ImageFormat.h"

QString ImageFormat::rawValue() const
{
    switch (m_value) {
    case png:
        return QStringLiteral("png");
    case jpeg:
        return QStringLiteral("jpeg");
    case heic:
        return QStringLiteral("heic");
    }
    // Every enumerator returns above, so only a value outside the enum gets here, and it reads as
    // PNG.
    return QStringLiteral("png");
}

std::optional<ImageFormat> ImageFormat::fromRawValue(const QString& raw)
{
    for (ImageFormat format : allCases()) {
        if (format.rawValue() == raw)
            return format;
    }
    return std::nullopt;
}

std::optional<ImageFormat> ImageFormat::fromFileExtension(const QString& fileExtension)
{
    const QString lower = fileExtension.toLower();
    if (lower == QLatin1String("png"))
        return png;
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return jpeg;
    if (lower == QLatin1String("heic"))
        return heic;
    return std::nullopt;
}

QString ImageFormat::fileExtension() const
{
    // JPEG is the one format whose extension differs from its raw value.
    return m_value == jpeg ? QStringLiteral("jpg") : rawValue();
}

QString ImageFormat::contentType() const
{
    return QStringLiteral("public.") + rawValue();
}
