#pragma once

#include "Platform/Async/Cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace Async {

using Duration = std::chrono::nanoseconds;

/// A point on a clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), as nanoseconds since boot.
struct Instant {
    Duration sinceOrigin{0};

    friend auto operator<=>(const Instant&, const Instant&) = default;
    Instant operator+(Duration d) const { return Instant{sinceOrigin + d}; }
    Duration operator-(Instant other) const { return sinceOrigin - other.sinceOrigin; }
};

/// Every "now" and every sleep of the app goes through a Clock, so timing rules are tested without waiting.
/// Sleeps resume on the thread that owns the clock (the GUI thread for the app's clock).
class Clock {
public:
    virtual ~Clock() = default;

    virtual Instant now() const = 0;

    /// Suspends for `duration`; throws CancellationError when `token` is cancelled first (or already is).
    virtual QCoro::Task<> sleep(Duration duration, CancellationToken token = CancellationToken::none()) = 0;

    /// Runs `action` once after `delay` unless the returned token is cancelled first.
    /// The usual timer of the app: rescheduling means cancelling the old token and scheduling anew.
    CancellationToken schedule(Duration delay, std::function<void()> action);
};

/// The real clock: CLOCK_BOOTTIME for now(), Qt precise timers for sleeps.
class ContinuousClock final : public Clock {
public:
    Instant now() const override;
    QCoro::Task<> sleep(Duration duration, CancellationToken token = CancellationToken::none()) override;

    /// One shared instance for code that has no clock injected.
    static ContinuousClock& shared();
};

} // namespace Async
