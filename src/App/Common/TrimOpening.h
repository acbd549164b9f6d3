#pragma once

#include <QCoroTask>
#include <QUrl>

#include <optional>

/// Opening a recording in a trim window, as the preview cards and the capture opener ask for it.
class TrimOpening {
public:
    virtual ~TrimOpening() = default;
    /// Opens `video` in a trim window on the display `displayID` (the pointer's display when none).
    virtual QCoro::Task<> open(QUrl video, std::optional<quint32> displayID) = 0;
};

/// Opens nothing: for flows and benchmarks that never trim.
class NullTrimOpening final : public TrimOpening {
public:
    QCoro::Task<> open(QUrl, std::optional<quint32>) override { co_return; }
};
