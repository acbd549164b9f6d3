#pragma once

#include "App/Scrolling/AutoScrollDriver.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"

#include <QCoreApplication>

#include <functional>

/// A desktop for Scroll for Me: a pointer the test moves, the notches posted, one window under every point unless
/// the test says otherwise, and the monitor's handler to send events through.
class FakeScrollInput final : public AutoScrollInput {
public:
    std::optional<QPointF> at = QPointF(0, 0);
    QList<QPointF> warps;
    /// +1 a notch forward, −1 back.
    QList<int> notches;
    std::function<std::optional<quint32>(const QPointF&)> windows = [](const QPointF&) { return std::optional<quint32>(5); };
    std::function<void(const Input::PointerEvent&)> handler;
    int monitorsStarted = 0;
    int monitorsStopped = 0;

    std::optional<QPointF> pointer() override { return at; }
    void warp(const QPointF& point) override
    {
        warps.append(point);
        at = point;
    }
    bool postNotch(bool forward) override
    {
        notches.append(forward ? 1 : -1);
        return true;
    }
    std::optional<quint32> windowUnder(const QPointF& point, const QSet<quint32>&) override { return windows(point); }
    void startMonitoring(std::function<void(const Input::PointerEvent&)> h) override
    {
        handler = std::move(h);
        ++monitorsStarted;
    }
    void stopMonitoring() override
    {
        handler = nullptr;
        ++monitorsStopped;
    }
    void send(Input::PointerEvent::Kind kind, bool own = false)
    {
        if (handler)
            handler(Input::PointerEvent { kind, own, std::nullopt });
    }
};

/// Moves a fake clock in 5 ms steps, turning the event loop each time, until `condition` holds or `limit` passed.
/// Before each step `settle` waits for work handed to other threads, and what it posted back is delivered: a
/// worker that is slow to be scheduled must not let the fake clock run past the product's timeouts meanwhile.
inline bool runClock(Async::FakeClock& clock, const std::function<bool()>& condition,
    Async::Duration limit = std::chrono::seconds(60), const std::function<void()>& settle = {})
{
    const Async::Instant end = clock.now() + limit;
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (settle) {
            settle();
            QCoreApplication::processEvents();
            if (condition())
                return true;
        }
        if (clock.now() >= end)
            return false;
        clock.advance(std::chrono::milliseconds(5));
    }
}
