/*
 * A flag and a callback list sit in one state that copies of a token share. cancel() sets the flag
 * and takes the list under one lock, so a callback is either in that list or run by onCancel()
 * itself.
 */
#include "Platform/Async/Cancellation.h"

#include <atomic>

namespace Async {

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> callbacks;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

CancellationToken CancellationToken::none()
{
    return CancellationToken();
}

void CancellationToken::cancel() const
{
    std::vector<std::pair<int, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        // `exchange` returns the earlier value: a second cancel() leaves here, so no callback runs
        // twice.
        if (m_state->cancelled.exchange(true))
            return;
        callbacks.swap(m_state->callbacks);
    }
    // Called outside the lock: a callback may resume a coroutine that registers or removes callbacks.
    for (auto& entry : callbacks)
        entry.second();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::check() const
{
    if (isCancelled())
        throw CancellationError();
}

int CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        // Read under the lock cancel() sets it in; otherwise a callback could be stored after the
        // swap and never run.
        if (!m_state->cancelled.load()) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCallback(int id) const
{
    if (id == 0)
        return;
    std::lock_guard lock(m_state->mutex);
    // A callback that cancel() has already swapped out is no longer found here and still runs.
    std::erase_if(m_state->callbacks, [id](const auto& entry) { return entry.first == id; });
}

} // namespace Async
