#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

/// What a pin shows.
struct PinContent {
    QImage image;
    double scale = 1.0;
    /// The image has transparent parts of its own (a window's corners and shadow).
    bool transparent = false;
    std::optional<QUrl> fileURL;
};

/// The board of pins floating above other windows.
/// A stand-in until the pins land: `pin` logs and remembers the request, and no window opens.
class PinBoard {
public:
    PinBoard() = default;

    std::function<void(const QString&)> log;

    /// Pins `content`, centred on `frame` (screen space: points, origin at the bottom-left of the main display)
    /// when given, else on `point`, else on the main screen. Returns the new pin's identifier.
    QUuid pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point);

    /// The window numbers of the open pins (kept in captures).
    QSet<quint32> windowNumbers() const { return {}; }

    struct Request {
        PinContent content;
        std::optional<QRectF> frame;
        std::optional<QPointF> point;
    };
    /// Every pin asked for so far, oldest first.
    const QList<Request>& requests() const { return m_requests; }

private:
    QList<Request> m_requests;
};
