#pragma once

#include <QHashFunctions>
#include <QJsonObject>

class JsonReader;

/// A fixed width:height ratio of a background canvas.
struct AspectRatio {
    qint64 width = 1;
    qint64 height = 1;

    static const AspectRatio square;

    /// width / height as doubles.
    double value() const { return double(width) / double(height); }
    /// Both sides greater than 0.
    bool isValid() const { return width > 0 && height > 0; }

    QJsonObject toJson() const;
    static AspectRatio fromJson(const JsonReader& json);

    friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

inline constexpr AspectRatio AspectRatio::square { 1, 1 };

inline size_t qHash(const AspectRatio& ratio, size_t seed = 0)
{
    return qHashMulti(seed, ratio.width, ratio.height);
}
