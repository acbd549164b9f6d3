#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace Files {

/// An open file descriptor owned by one object and closed with it. For code that must judge, lock and act on the
/// very file it opened, not on whatever the path names a moment later.
class OpenFile {
public:
    /// Opens `path` with the open(2) `flags` (close-on-exec is added). Throws FileError("open", path, errno); with
    /// O_NOFOLLOW a symbolic link fails with ELOOP.
    OpenFile(const QString& path, int flags);
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

    /// fstat(2). Throws FileError("stat", …).
    struct stat status() const;
    /// Takes an exclusive advisory lock (flock) without waiting: false when another open file description holds a
    /// lock on it. Throws FileError("lock", …) for any other failure.
    bool tryLockExclusive() const;
    /// When the file was made (its birth time), else when it was last modified; none when neither can be read.
    std::optional<QDateTime> creationDate() const;
    /// Whether `path` (not followed when it is a link) still names this same file.
    bool isNamedBy(const QString& path) const;
    /// Flushes the file to storage. Throws FileError("fsync", …).
    void synchronize() const;
    /// Closes now, reporting a failure (the destructor closes silently). Throws FileError("close", …).
    void close();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace Files
