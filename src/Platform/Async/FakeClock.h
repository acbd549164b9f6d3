#pragma once

#include "Platform/Async/Clock.h"

#include <map>
#include <memory>

namespace Async {

/// A clock that only moves when a test advances it. Sleepers wake in deadline order, each at its own deadline.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant{std::chrono::hours(1)});
    ~FakeClock() override;

    Instant now() const override;
    QCoro::Task<> sleep(Duration duration, CancellationToken token = CancellationToken::none()) override;

    /// Moves time forward, waking every sleeper whose deadline is reached, earliest first.
    void advance(Duration duration);
    /// Number of sleepers not yet woken.
    int pendingSleepers() const;

private:
    struct Sleeper;
    Instant m_now;
    std::multimap<Instant, std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace Async
