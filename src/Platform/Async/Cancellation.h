#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Async {

/// Thrown by every wait that notices its token was cancelled (the counterpart of a cancelled task).
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

/// Cooperative cancellation shared by a task and whoever may stop it. Copies share one state.
/// Thread-safe: a worker may poll it while the GUI thread cancels it.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    /// Throws CancellationError when cancelled.
    void check() const;

    /// Runs `callback` once when the token is cancelled (at once, when it already is).
    /// Returns an id for removeCallback.
    int onCancel(std::function<void()> callback) const;
    void removeCallback(int id) const;

    /// A token that is never cancelled by anyone.
    static CancellationToken none();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Async
