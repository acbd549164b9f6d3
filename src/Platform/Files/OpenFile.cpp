/*
 * Holds one file descriptor so that locking, status, dates and flushing act on the file that was
 * opened, even after its path is renamed or reused. The constructor opens it, a move hands it on,
 * and close() or the destructor gives it up; -1 marks an object that owns nothing. creationDate()
 * and isNamedBy() answer none or false on failure, while the other operations throw FileError with
 * the errno.
 */
#include "Platform/Files/OpenFile.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Files {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp& time)
{
    // Whole milliseconds: 5 s and 250'000'000 ns give 5250, and any finer part is dropped.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

} // namespace

OpenFile::OpenFile(const QString& path, int flags)
    : m_path(path)
{
    do {
        // The mode 0600 only matters when `flags` create the file.
        m_fd = ::open(Files::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw FileError(QStringLiteral("open"), path, errno);
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

struct stat OpenFile::status() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        throw FileError(QStringLiteral("stat"), m_path, errno);
    return info;
}

bool OpenFile::tryLockExclusive() const
{
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        throw FileError(QStringLiteral("lock"), m_path, errno);
    }
}

std::optional<QDateTime> OpenFile::creationDate() const
{
    struct statx info {};
    if (::statx(m_fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    // Not every file system records a birth time (and some report it as zero).
    if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0)
        return fromTimestamp(info.stx_btime);
    if (info.stx_mask & STATX_MTIME)
        return fromTimestamp(info.stx_mtime);
    return std::nullopt;
}

bool OpenFile::isNamedBy(const QString& path) const
{
    struct stat named {};
    if (::lstat(Files::encodeName(path).constData(), &named) != 0)
        return false;
    struct stat own {};
    if (::fstat(m_fd, &own) != 0)
        return false;
    // An inode number is unique only within its device, so both must match. A symbolic link has an
    // inode of its own and gives false.
    return named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

void OpenFile::synchronize() const
{
    if (::fsync(m_fd) != 0)
        throw FileError(QStringLiteral("fsync"), m_path, errno);
}

void OpenFile::close()
{
    // Given up before closing: Linux frees the number even when close fails, so a second close
    // could hit a descriptor opened since.
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0)
        throw FileError(QStringLiteral("close"), m_path, errno);
}

} // namespace Files
