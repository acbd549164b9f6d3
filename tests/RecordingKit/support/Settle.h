#pragma once

#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>

/// Runs a coroutine to its end on the test's thread, moving a fake clock on a millisecond at a time while it waits
/// (for the clock, or for the event loop): timing rules are exercised without waiting for real time.
namespace Settle {

namespace detail {

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done)
{
    try {
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline void spin(Async::FakeClock& clock, const bool& done)
{
    for (int i = 0; !done && i < 200000; ++i) {
        QCoreApplication::processEvents();
        if (!done)
            clock.advance(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done) << "the coroutine did not finish";
}

} // namespace detail

/// The task's value, or its exception rethrown.
template <typename T>
T run(Async::FakeClock& clock, QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::drive<T>(std::move(task), &result, &error, &done);
    detail::spin(clock, done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(Async::FakeClock& clock, QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::driveVoid(std::move(task), &error, &done);
    detail::spin(clock, done);
    if (error)
        std::rethrow_exception(error);
}

} // namespace Settle
