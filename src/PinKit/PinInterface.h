#pragma once

#include "PinKit/Pinning.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// The pins' user-visible words, filled in by the app from its string tables.
struct PinStrings {
    QString pin, copy, copied, save, saved, showInFinder, edit, opacity, actualSize, lockPosition, clickThrough, close,
        clickThroughNote, makeClickable, notKept;
    std::function<QString(qint64)> percent;
};

/// What a pin's controls do, supplied by the app.
struct PinActions {
    std::function<QCoro::Task<bool>(PinContent)> copy;
    std::function<QCoro::Task<std::optional<QUrl>>(PinContent)> save;
    std::function<void(QUrl)> showInFinder;
    std::function<void(PinContent, std::optional<quint32>)> edit;
};
