/*
 * Exercises timers on a hand-driven and a real clock, jobs on a serial queue, work on a worker
 * thread, tasks nobody awaits, and the wording of system errors. The FakeClock tests start a
 * coroutine, which runs at once up to its first sleep, and then move time with advance(), so no
 * real time has to pass. Where a test is not itself a coroutine, Async::waitFor bridges the gap:
 * it hands back the task's value or rethrows its exception. Fake clocks and queues are local to
 * their test, while ContinuousClock is one shared instance.
 */
#include "Platform/Async/Clock.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Async/Run.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using Async::CancellationError;
using Async::Duration;
using Async::CancellationToken;

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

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
    // The coroutine starts eagerly, so its sleep is already registered when the first advance
    // comes. 59 minutes leave it asleep, and the sixtieth resumes it inside advance(), with no
    // event loop turning in between.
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
        // The time is read at the moment of waking. One advance of 1s therefore has to stop at
        // 100, 200 and 300 ms in turn; a clock that jumped straight to the end would record 1s for
        // all three.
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
    // The sleeper is resumed within cancel() itself, so the state is checked with no advance
    // before it.
    token.cancel();
    EXPECT_EQ(state, cancelled);
    EXPECT_EQ(clock.pendingSleepers(), 0);
    // Going past the original one-hour deadline shows that the cancelled sleep left nothing behind
    // that could still fire.
    clock.advance(2h);
    EXPECT_EQ(state, cancelled);

    // An already cancelled token does not sleep at all.
    EXPECT_THROW(Async::waitFor(clock.sleep(1s, token)), CancellationError);
}

TEST(FakeClock, ScheduledActionRunsOnceUnlessCancelled)
{
    Async::FakeClock clock;
    int runs = 0;
    // The returned timer is dropped here and the action still runs: letting go of the handle does
    // not cancel it.
    clock.schedule(5s, [&]() { ++runs; });
    // Adding 100 makes a wrongly run timer stand out: the sum would be 101 instead of 1.
    auto cancelledTimer = clock.schedule(5s, [&]() { runs += 100; });
    cancelledTimer.cancel();
    clock.advance(4s);
    EXPECT_EQ(runs, 0);
    // The clock now stands at 14s, past a second period of 5s, so a count of 1 also rules out an
    // action that repeats.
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
    // The thread holds a copy of the token, so this also needs copies to share one cancelled
    // state.
    std::thread canceller([token]() {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    // A one-hour sleep that returns because it was cancelled, not because the hour passed.
    EXPECT_THROW(Async::waitFor(clock.sleep(1h, token)), CancellationError);
    // A std::thread destroyed while still joinable ends the whole program.
    canceller.join();
}

TEST(ContinuousClock, ACancelOnTheSleepersOwnThreadEndsItAtOnce)
{
    // As an owner that cancels its waits on its way out, when no event loop turns again: the sleeper ends then,
    // and nothing of it is left suspended.
    CancellationToken token;
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await Async::ContinuousClock::shared().sleep(1h, token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto task = body();
    EXPECT_FALSE(cancelled);
    token.cancel();
    EXPECT_TRUE(cancelled);
    // Ready means the coroutine ran to its end, not merely into its catch block.
    EXPECT_TRUE(task.isReady());
}

TEST(SerialQueue, RunsJobsOneAtATimeInOrderOnOneThread)
{
    Async::SerialQueue executor(QStringLiteral("test actor"));
    std::vector<int> order;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    QSet<Qt::HANDLE> threads;
    std::mutex mutex;
    std::vector<QCoro::Task<>> jobs;
    for (int i = 0; i < 20; ++i) {
        // The index is captured by value because the loop changes it while earlier jobs are still
        // waiting; the rest is shared by reference and outlives the jobs.
        jobs.push_back(executor.run([&, i]() {
            // fetch_add gives the count before the addition, so anything but 0 means another job
            // was still inside. The short sleep that follows widens the window in which an overlap
            // would be seen.
            if (concurrent.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            {
                // The lock keeps the test's own containers sound even if the queue failed and let
                // jobs overlap.
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(QThread::currentThreadId());
            }
            concurrent.fetch_sub(1);
        }));
    }
    const int value = Async::waitFor(executor.run([]() { return 42; }));
    EXPECT_EQ(value, 42);
    executor.drain();
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1);
    EXPECT_FALSE(threads.contains(QThread::currentThreadId()));
}

TEST(SerialQueue, EndingRunsWhatWasPostedEvenWhenItsLastOwnerLetsGoFromAJob)
{
    // Declared outside the block so that it outlives the queue, whose jobs still append to it
    // while the queue is ending.
    std::vector<int> order;
    {
        Async::SerialQueue queue(QStringLiteral("ending"));
        queue.post([&] {
            std::this_thread::sleep_for(5ms);
            order.push_back(1);
        });
        int seen = 0;
        // sync waits its turn behind the posted job, so it sees one entry despite that job's 5 ms
        // sleep.
        queue.sync([&] { seen = int(order.size()); });
        EXPECT_EQ(seen, 1);
        for (int i = 2; i <= 4; ++i)
            queue.post([&, i] { order.push_back(i); });
    }
    EXPECT_EQ(order, std::vector<int>({ 1, 2, 3, 4 }));

    // A job that drops the last reference must neither wait for its own thread nor leave it running.
    auto shared = std::make_shared<Async::SerialQueue>(QStringLiteral("released from within"));
    // A QPointer turns null when its QThread is destroyed, which lets the test watch the thread
    // without owning it.
    const QPointer<QThread> thread(shared->context()->thread());
    std::promise<void> lastOwner;
    // The job owns a copy of the pointer and waits for the promise, which is kept only after the
    // outer reference is gone. That order makes held.reset() certain to drop the last owner on the
    // queue's own thread. The lambda is mutable because it resets its capture.
    shared->post([held = shared, isLast = lastOwner.get_future().share()]() mutable {
        isLast.wait();
        held.reset();
    });
    shared.reset();
    lastOwner.set_value();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        // processEvents does not deliver deferred deletions, so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return thread.isNull();
    }));
}

TEST(Run, AWorkersValueAndItsOwnExceptionReachTheAwaitingCoroutine)
{
    const Qt::HANDLE worker = Async::waitFor(Async::onWorker([] { return QThread::currentThreadId(); }));
    EXPECT_NE(worker, QThread::currentThreadId());
    try {
        Async::waitFor(Async::onWorker([]() -> int { throw Refused("no room"); }));
        ADD_FAILURE() << "no exception";
    } catch (const Refused& error) {
        EXPECT_STREQ(error.what(), "no room");
    }
    // A job without a result is tried separately from the one returning int.
    EXPECT_THROW(Async::waitFor(Async::onWorker([] { throw Refused("void job"); })), Refused);
}

TEST(Run, ATaskNobodyAwaitsThatThrowsLeavesOneLineNamingIt)
{
    SystemLog::ScopedCapture log;
    const SystemLog::Logger channel(QStringLiteral("test"), QStringLiteral("tasks"));
    Async::FakeClock clock;
    // The clock comes as a parameter because parameters are copied into the coroutine's frame and
    // so survive the suspension.
    auto failsLater = [](Async::Clock* clock) -> QCoro::Task<> {
        auto waiting = clock->sleep(1s);
        co_await waiting;
        throw Refused("disk full");
    };
    auto failsAtOnce = []() -> QCoro::Task<int> {
        throw Refused("no engine");
        // Never reached, but it makes the lambda a coroutine, so that the throw ends up in the
        // task instead of leaving the call.
        co_return 1;
    };
    auto succeeds = []() -> QCoro::Task<> { co_return; };
    Async::spawn(channel, QStringLiteral("Pin restore"), failsLater(&clock));
    Async::spawn(channel, QStringLiteral("Recognizer warm-up"), failsAtOnce());
    Async::spawn(channel, QStringLiteral("Nothing"), succeeds());
    // Only the immediate failure is logged so far: the first task still sleeps, and the one that
    // succeeds leaves no line. After the advance the lines stand in the order of failing, not of
    // spawning.
    EXPECT_EQ(log.sink().messages(QStringLiteral("tasks")),
        QStringList { QStringLiteral("Recognizer warm-up failed: Refused: no engine") });
    clock.advance(1s);
    EXPECT_EQ(log.sink().messages(QStringLiteral("tasks")),
        (QStringList { QStringLiteral("Recognizer warm-up failed: Refused: no engine"),
            QStringLiteral("Pin restore failed: Refused: disk full") }));
}

TEST(ErrorText, ASystemErrorNamesItsCauseInTheSystemsWords)
{
    using namespace Async;
    struct Case {
        QString domain;
        qint64 code;
        QString cause;
    };
    // Posix 28 and FFmpeg -28 must give the same words, since FFmpeg carries an errno with its
    // sign turned. A code without wording keeps its number, as with -999999 and 200.
    const Case cases[] = {
        { ErrorDomain::posix, 28, "No space left on device" },
        { ErrorDomain::posix, 27, "File too large" },
        { ErrorDomain::ffmpeg, -28, "No space left on device" }, // AVERROR(ENOSPC)
        { ErrorDomain::ffmpeg, -0x41444E49, "Invalid data found when processing input" }, // AVERROR_INVALIDDATA
        { ErrorDomain::ffmpeg, -0x434544F8, "Decoder not found" },
        { ErrorDomain::ffmpeg, -999999, "FFmpeg error -999999" },
        { ErrorDomain::media, -11800, "The video writer stopped without giving a reason" },
        { ErrorDomain::screen, -3801, "The screen can't be read in this session" },
        { ErrorDomain::screen, -3814, "The display is no longer connected" },
        { ErrorDomain::screen, -3809, "The screen stopped sending pictures" },
        { ErrorDomain::x11, 8, "The X server refused a request (BadMatch)" },
        { ErrorDomain::x11, 200, "The X server refused a request (error 200)" },
        { ErrorDomain::xcbConnection, 1, "The connection to the X server was lost" },
        // Outside the table, and codes that are no errno: the domain and code as they are.
        { ErrorDomain::posix, 0, "NSPOSIXErrorDomain error 0" },
        { "SomeDomain", 4, "SomeDomain error 4" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemCause(c.domain, c.code), c.cause) << c.domain.toStdString() << " " << c.code;
}
