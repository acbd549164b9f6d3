/*
 * Leads a path, a descriptor or a read callback to the same backend probe: the path is opened, and
 * the descriptor is wrapped in a callback along with its size. System call failures and
 * MediaErrors come back as an unreadable verdict with their code.
 */
#include "Platform/Media/MovieProbe.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Media/MediaBackend.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Media {

namespace {

MovieProbe unreadable(int code)
{
    return MovieProbe { MovieProbe::Verdict::unreadable, code, QString::fromLocal8Bit(std::strerror(code)) };
}

} // namespace

MovieProbe probeMovie(const ReadAt& read, long long length)
{
    try {
        return backend().probe(read, length);
    } catch (const MediaError& error) {
        // Without the component nothing can be said of the file, which is what "unreadable" tells.
        return MovieProbe { MovieProbe::Verdict::unreadable, error.code(), QString::fromStdString(error.what()) };
    }
}

MovieProbe probeMovie(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return unreadable(errno);
    const ReadAt read = [fd](void* buffer, long long size, long long offset) -> long long {
        return ::pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
    };
    return probeMovie(read, static_cast<long long>(info.st_size));
}

MovieProbe probeMovie(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    const int fd = ::open(Files::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return unreadable(errno);
    // The callback reads through this descriptor, so it must stay open until the probe returns.
    const MovieProbe result = probeMovie(fd);
    ::close(fd);
    return result;
}

} // namespace Media
