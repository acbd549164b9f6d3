#include "Platform/Async/Clock.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <ctime>

namespace Async {

namespace {

/// Resumes a suspended coroutine once, from whichever of its wake-ups comes first.
struct Wakeup {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelled = false;
    /// Set once the sleeper is suspended and its cancellation registered.
    bool armed = false;

    void fire(bool byCancel)
    {
        if (done)
            return;
        done = true;
        cancelled = byCancel;
        handle.resume();
    }
};

} // namespace

CancellationToken Clock::schedule(Duration delay, std::function<void()> action)
{
    CancellationToken token;
    [](Clock* clock, Duration delay, CancellationToken token, std::function<void()> action) -> QCoro::Task<> {
        try {
            auto sleeping = clock->sleep(delay, token);
            co_await sleeping;
        } catch (const CancellationError&) {
            co_return;
        }
        action();
    }(this, delay, token, std::move(action));
    return token;
}

Instant ContinuousClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

ContinuousClock& ContinuousClock::shared()
{
    static ContinuousClock clock;
    return clock;
}

QCoro::Task<> ContinuousClock::sleep(Duration duration, CancellationToken token)
{
    token.check();
    auto wakeup = std::make_shared<Wakeup>();

    struct Awaiter {
        std::shared_ptr<Wakeup> wakeup;
        Duration duration;
        CancellationToken token;
        QTimer* timer = nullptr;
        int callbackId = 0;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            wakeup->handle = handle;
            timer = new QTimer();
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            auto w = wakeup;
            QObject::connect(timer, &QTimer::timeout, [w]() { w->fire(false); });
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration(0)));
            timer->start(ms);
            // Cancellation may come from another thread: hop to the timer's thread before resuming. One on the timer's
            // own thread resumes at once, as the fake clock does: an owner that cancels its sleepers as it goes away
            // ends them with it, even when no event loop turns again (at quit), instead of leaving them suspended.
            QPointer<QTimer> guard(timer);
            QThread* home = QThread::currentThread();
            callbackId = token.onCancel([w, guard, home]() {
                if (!guard)
                    return;
                if (w->armed && QThread::currentThread() == home)
                    w->fire(true);
                else
                    QMetaObject::invokeMethod(guard, [w]() { w->fire(true); }, Qt::QueuedConnection);
            });
            wakeup->armed = true;
        }
        void await_resume()
        {
            token.removeCallback(callbackId);
            delete timer;
            if (wakeup->cancelled)
                throw CancellationError();
        }
    };

    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice when the coroutine is resumed
    // from a cancellation callback, which drops shared state it holds once too often.
    Awaiter awaiter{wakeup, duration, token};
    co_await awaiter;
}

} // namespace Async
