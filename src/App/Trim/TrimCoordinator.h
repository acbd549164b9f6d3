#pragma once

#include "App/Trim/TrimOpening.h"

#include <QList>

/// Opens recordings in trim windows.
/// Stand-in: `open` only logs; no trim window exists yet.
class TrimCoordinator final : public TrimOpening {
public:
    /// The open trim windows (none yet).
    QList<QUrl> windows;

    QCoro::Task<> open(QUrl video, std::optional<quint32> displayID) override;
};
