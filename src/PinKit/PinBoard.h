#pragma once

#include <QCoroTask>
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
/// The pins' user-visible words, filled in by the app from its string tables.
struct PinStrings {
    QString pin, copy, copied, save, saved, showInFinder, edit, opacity, actualSize, lockPosition, clickThrough, close,
        clickThroughNote, makeClickable;
    std::function<QString(qint64)> percent;
};

/// What a pin's controls do, supplied by the app.
struct PinActions {
    std::function<QCoro::Task<bool>(PinContent)> copy;
    std::function<QCoro::Task<std::optional<QUrl>>(PinContent)> save;
    std::function<void(QUrl)> showInFinder;
    std::function<void(PinContent, std::optional<quint32>)> edit;
};

/// Where the pins are kept between runs.
struct PinStore {
    QString folder;
};

class PinBoard {
public:
    PinBoard() = default;
    PinBoard(PinStrings strings, PinActions actions, PinStore store, bool keepsPins);

    const PinStrings& strings() const { return m_strings; }
    const PinActions& actions() const { return m_actions; }
    const PinStore& store() const { return m_store; }
    bool keepsPins() const { return m_keepsPins; }
    /// Keeping pins on writes the open pins to the store; off deletes the stored ones. An equal value does nothing.
    void setKeepsPins(bool keeps);
    /// Reopens the pins of an earlier run when they are kept.
    QCoro::Task<> restorePins();
    /// Writes a pin list whose save is still waiting.
    void flushPendingSave();
    /// Turns click-through off on every pin.
    void makePinsClickable();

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
    PinStrings m_strings;
    PinActions m_actions;
    PinStore m_store;
    bool m_keepsPins = false;
};
