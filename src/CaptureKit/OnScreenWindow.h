#pragma once

#include <QRectF>
#include <QVariantMap>

#include <optional>

/// One entry of the system's on-screen window list. Its identity is `id`.
struct OnScreenWindow {
    quint32 id = 0;
    /// Bounds in global display space (points).
    QRectF frame;
    int layer = 0;
    qint32 processID = 0;
    double alpha = 1.0;

    /// One dictionary of the window list (keys of Screen::WindowKeys); none when the number, layer, owner or
    /// bounds are missing or of the wrong type, or a number does not fit its 32 bits. A missing alpha is opaque.
    static std::optional<OnScreenWindow> fromDictionary(const QVariantMap& dictionary);

    friend bool operator==(const OnScreenWindow&, const OnScreenWindow&) = default;
};
