#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"
#include "Platform/Async/SerialExecutor.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Async::CancellationError;
using Async::Duration;
using Async::CancellationToken;

TEST(FakeClock, SleepOfAnHourEndsWhenTheClockIsAdvanced)
{
    Async::FakeClock clock;
    const auto start = clock.now();
    bool woke = false;
    // The lambda outlives its task: a coroutine's captures live in the closure, not in the frame.
    auto body = [&]() -> QCoro::Task<> {
        co_await clock.sleep(1h);
        woke = true;
    };
    auto task = body();
    clock.advance(59min);
    EXPECT_FALSE(woke);
    clock.advance(1min);
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.now() - start, Duration(1h));
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

TEST(FakeClock, SleepersWakeInDeadlineOrderAtTheirOwnTime)
{
    Async::FakeClock clock;
    const auto start = clock.now();
    QList<std::pair<int, Async::Duration>> wakes;
    auto sleeper = [&](int id, Async::Duration d) -> QCoro::Task<> {
        co_await clock.sleep(d);
        wakes.append({id, clock.now() - start});
    };
    auto a = sleeper(1, 300ms);
    auto b = sleeper(2, 100ms);
    auto c = sleeper(3, 200ms);
    clock.advance(1s);
    const QList<std::pair<int, Async::Duration>> expected{{2, 100ms}, {3, 200ms}, {1, 300ms}};
    EXPECT_EQ(wakes, expected);
}

TEST(FakeClock, CancellingASleepWakesItAtOnceWithCancellation)
{
    Async::FakeClock clock;
    CancellationToken token;
    enum { sleeping, cancelled, finished } state = sleeping;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await clock.sleep(1h, token);
            state = finished;
        } catch (const CancellationError&) {
            state = cancelled;
        }
    };
    auto task = body();
    token.cancel();
    EXPECT_EQ(state, cancelled);
    EXPECT_EQ(clock.pendingSleepers(), 0);
    clock.advance(2h);
    EXPECT_EQ(state, cancelled);

    // An already cancelled token does not sleep at all.
    EXPECT_THROW(Async::waitFor(clock.sleep(1s, token)), CancellationError);
}

TEST(FakeClock, ScheduledActionRunsOnceUnlessCancelled)
{
    Async::FakeClock clock;
    int runs = 0;
    clock.schedule(5s, [&]() { ++runs; });
    auto cancelledTimer = clock.schedule(5s, [&]() { runs += 100; });
    cancelledTimer.cancel();
    clock.advance(4s);
    EXPECT_EQ(runs, 0);
    clock.advance(10s);
    EXPECT_EQ(runs, 1);
}

TEST(ContinuousClock, SleepsAndCancelsFromAnotherThread)
{
    auto& clock = Async::ContinuousClock::shared();
    const auto before = clock.now();
    Async::waitFor(clock.sleep(20ms));
    EXPECT_GE(clock.now() - before, Duration(20ms));

    CancellationToken token;
    std::thread canceller([token]() {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    // A one-hour sleep that returns because it was cancelled, not because the hour passed.
    EXPECT_THROW(Async::waitFor(clock.sleep(1h, token)), CancellationError);
    canceller.join();
}

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderOnOneThread)
{
    Async::SerialExecutor executor(QStringLiteral("test actor"));
    std::vector<int> order;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    QSet<Qt::HANDLE> threads;
    std::mutex mutex;
    QList<QFuture<void>> futures;
    for (int i = 0; i < 20; ++i) {
        futures.append(executor.run([&, i]() {
            if (concurrent.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(QThread::currentThreadId());
            }
            concurrent.fetch_sub(1);
        }));
    }
    auto body = [&]() -> QCoro::Task<int> { co_return co_await executor.run([]() { return 42; }); };
    const int value = Async::waitFor(body());
    EXPECT_EQ(value, 42);
    executor.drain();
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1);
    EXPECT_FALSE(threads.contains(QThread::currentThreadId()));
}
