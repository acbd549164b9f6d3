#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

/// The formats captures are saved in. The raw value is the identity: in lists, in JSON and for equality.
class ImageFormat {
public:
    enum Value { png, jpeg, heic };

    constexpr ImageFormat(Value value = png)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<ImageFormat> allCases() { return { png, jpeg, heic }; }

    /// "png", "jpeg", "heic".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    /// Exact, case-sensitive match of the raw values.
    static std::optional<ImageFormat> fromRawValue(const QString& raw);
    /// The format of an existing file from its extension (without the dot), ignoring case:
    /// "png"; "jpg" or "jpeg"; "heic". Anything else gives none.
    static std::optional<ImageFormat> fromFileExtension(const QString& fileExtension);

    /// The extension written: "png", "jpg" (never "jpeg"), "heic".
    QString fileExtension() const;
    /// The uniform type given to the image writer: "public.png", "public.jpeg", "public.heic".
    QString contentType() const;

private:
    Value m_value;
};

inline size_t qHash(ImageFormat format, size_t seed = 0)
{
    return qHash(format.rawValue(), seed);
}

template <> struct std::hash<ImageFormat> {
    size_t operator()(ImageFormat format) const noexcept { return qHash(format.rawValue()); }
};
