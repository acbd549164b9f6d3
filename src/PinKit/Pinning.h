#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <optional>

/// What a pin shows.
struct PinContent {
    QImage image;
    double scale = 1.0;
    /// The image has transparent parts of its own (a window's corners and shadow).
    bool transparent = false;
    std::optional<QUrl> fileURL;
};

/// Pinning images above other windows, as the capture flow, the preview cards and the recording flow ask for it.
class Pinning {
public:
    virtual ~Pinning() = default;
    /// Pins `content`, centred on `frame` (screen space: points, origin at the bottom-left of the main display)
    /// when given, else on `point`, else on the main screen. Returns the new pin's identifier.
    virtual QUuid pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point) = 0;
    /// The window numbers of the open pins (kept in captures).
    virtual QSet<quint32> windowNumbers() const = 0;
};

/// Pins nothing and has no windows: for flows measured or run without pins.
class NullPinning final : public Pinning {
public:
    QUuid pin(const PinContent&, std::optional<QRectF>, std::optional<QPointF>) override { return QUuid::createUuid(); }
    QSet<quint32> windowNumbers() const override { return {}; }
};
