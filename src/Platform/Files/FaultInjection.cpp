#include "Platform/Files/FaultInjection.h"

#include <atomic>

namespace Files::FaultInjection {

namespace {

Hook& hook()
{
    static Hook installed;
    return installed;
}

// Read on every step of every file operation: a flag spares the product the look at an empty function.
std::atomic<bool> hooked { false };

} // namespace

void setHook(Hook next)
{
    hooked = false;
    hook() = std::move(next);
    hooked = bool(hook());
}

void reach(const char* step, const QString& path)
{
    if (hooked.load(std::memory_order_acquire))
        hook()(step, path);
}

} // namespace Files::FaultInjection
