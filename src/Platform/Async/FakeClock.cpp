/*
 * A clock whose time moves only through advance(). sleep() parks its coroutine in m_sleepers under
 * a deadline, and advance() resumes those that are due, earliest first. Cancelling the token
 * instead takes the sleeper out and resumes it at once with CancellationError. No lock guards this
 * state, so all of it belongs on one thread.
 */
#include "Platform/Async/FakeClock.h"

#include <algorithm>
#include <coroutine>

namespace Async {

struct FakeClock::Sleeper {
    std::coroutine_handle<> handle;
    // Set before either path resumes the handle, so a later cancellation leaves it alone.
    bool woken = false;
    bool cancelled = false;
};

FakeClock::FakeClock(Instant start)
    : m_now(start)
{
}

FakeClock::~FakeClock() = default;

Instant FakeClock::now() const
{
    return m_now;
}

int FakeClock::pendingSleepers() const
{
    return static_cast<int>(m_sleepers.size());
}

QCoro::Task<> FakeClock::sleep(Duration duration, CancellationToken token)
{
    token.check();
    auto sleeper = std::make_shared<Sleeper>();
    // A zero or negative duration is due now but still suspends until the next advance(), even
    // advance(0).
    const Instant deadline = m_now + std::max(duration, Duration(0));

    struct Awaiter {
        FakeClock* clock;
        std::shared_ptr<Sleeper> sleeper;
        Instant deadline;
        CancellationToken token;
        int callbackId = 0;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            sleeper->handle = handle;
            clock->m_sleepers.emplace(deadline, sleeper);
            auto* c = clock;
            auto s = sleeper;
            callbackId = token.onCancel([c, s]() {
                if (s->woken)
                    return;
                for (auto it = c->m_sleepers.begin(); it != c->m_sleepers.end(); ++it) {
                    if (it->second == s) {
                        c->m_sleepers.erase(it);
                        break;
                    }
                }
                s->woken = true;
                s->cancelled = true;
                s->handle.resume();
            });
        }
        void await_resume()
        {
            token.removeCallback(callbackId);
            if (sleeper->cancelled)
                throw CancellationError();
        }
    };

    // Named for the same reason as in ContinuousClock::sleep.
    Awaiter awaiter{this, sleeper, deadline, token};
    co_await awaiter;
}

void FakeClock::advance(Duration duration)
{
    const Instant target = m_now + duration;
    // The first entry is read anew each round because a resumed coroutine may sleep again. With
    // advance(10) from 0, a loop of 4-unit sleeps wakes at 4 and 8, and its next deadline, 12,
    // stays parked.
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
        auto it = m_sleepers.begin();
        // Moved before the resume, so the sleeper reads its own deadline as now().
        m_now = std::max(m_now, it->first);
        auto sleeper = it->second;
        m_sleepers.erase(it);
        sleeper->woken = true;
        sleeper->handle.resume();
    }
    m_now = target;
}

} // namespace Async
