#pragma once

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <optional>

/// Opens recordings in trim windows.
/// A stand-in until the trim window lands: `open` only logs.
class TrimCoordinator {
public:
    /// The open trim windows (none yet).
    QList<QUrl> windows;

    QCoro::Task<> open(QUrl video, std::optional<quint32> displayID);
};
