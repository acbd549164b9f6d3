#pragma once

#include <QString>

namespace Files {

/// An open file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// Opens `path` as a folder of this user's alone, checking it and the `ancestors` folders above it: each must be a
/// real folder (a symbolic link is never followed), owned by this user, and is tightened to 0700 when looser, but
/// for the top one (the runtime folder, say), whose mode is never changed unless this call made it: others may not
/// write there (EACCES). With
/// `create`, the missing folders of the chain are made 0700. The folders are opened one inside the other, so what
/// was checked is what is returned even if a name is swapped meanwhile. Throws FileError: ENOENT for a missing
/// folder without `create`, ENOTDIR for a link or a file in the way, EPERM for another owner.
Descriptor openPrivateDirectory(const QString& path, int ancestors, bool create);

/// Removes `name` inside the open folder `directory`, with everything below it. A symbolic link is removed itself and
/// never followed, at any level, so nothing outside the folder is touched. A missing `name` is no error. Throws
/// FileError for the first failure; what could be removed before it is gone.
void removeTree(int directory, const QString& name);

} // namespace Files
