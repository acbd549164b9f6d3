/*
 * Replaces the process's read and write calls with wrappers that can fail on chosen files. The
 * linker sends each wrapped call to __wrap_read or __wrap_write, which asks strike whether the
 * rule for that direction hits the descriptor's path, and otherwise passes the call on to
 * __real_read or __real_write. The two rules and the count of failures are shared by all threads,
 * so they are touched under one mutex, which is released before the real call.
 */
#include "FileFaults.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void* buffer, size_t count);
extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

namespace FileFaults {

namespace {

struct State {
    std::mutex mutex;
    std::optional<Rule> write;
    std::optional<Rule> read;
    int injected = 0;
};

State& state()
{
    static State s;
    return s;
}

QString pathOf(int fd)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLocal8Bit(target, n) : QString();
}

/// Whether this call fails, and with what; how many bytes a failing write still writes first.
std::optional<Rule> strike(std::optional<Rule>& rule, int fd)
{
    if (!rule || !pathOf(fd).contains(rule->pathContains))
        return std::nullopt;
    if (rule->skip > 0) {
        --rule->skip;
        return std::nullopt;
    }
    ++state().injected;
    Rule struck = *rule;
    // A partial write is followed by the failure itself on the next call.
    rule->partialBytes = 0;
    return struck;
}

} // namespace

void failWrites(const Rule& rule)
{
    std::lock_guard lock(state().mutex);
    state().write = rule;
}

void failReads(const Rule& rule)
{
    std::lock_guard lock(state().mutex);
    state().read = rule;
}

void clear()
{
    std::lock_guard lock(state().mutex);
    state().write.reset();
    state().read.reset();
    state().injected = 0;
}

int injectedCount()
{
    std::lock_guard lock(state().mutex);
    return state().injected;
}

} // namespace FileFaults

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    using namespace FileFaults;
    std::optional<Rule> struck;
    {
        std::lock_guard lock(state().mutex);
        struck = strike(state().write, fd);
    }
    if (!struck)
        return __real_write(fd, buffer, count);
    // A short write is a success to the caller, which then writes the rest and meets the error. A
    // partialBytes not below count would be no short write, so such a call fails at once.
    if (struck->partialBytes > 0 && size_t(struck->partialBytes) < count)
        return __real_write(fd, buffer, size_t(struck->partialBytes));
    errno = struck->error;
    return -1;
}

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    using namespace FileFaults;
    std::optional<Rule> struck;
    {
        std::lock_guard lock(state().mutex);
        struck = strike(state().read, fd);
    }
    if (!struck)
        return __real_read(fd, buffer, count);
    errno = struck->error;
    return -1;
}
