#pragma once

#include "PinKit/Pinning.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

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

/// The board of pins floating above other windows.
/// Stand-in: `pin` only logs, no window opens, and no pin is kept between runs.
class PinBoard final : public Pinning {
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

    QUuid pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point) override;
    QSet<quint32> windowNumbers() const override { return {}; }

private:
    PinStrings m_strings;
    PinActions m_actions;
    PinStore m_store;
    bool m_keepsPins = false;
};
