/*
 * Opens chains of private folders and removes trees by working from open descriptors instead of
 * whole paths. openPrivateDirectory() reaches the top folder by path, then opens, checks and steps
 * into one name at a time, each relative to the folder just checked. removeTree() validates a
 * single name and descends the same way, deleting children before their folder. Descriptor closes
 * what it owns, so an exception along the chain leaks nothing.
 */
#include "Platform/Files/PrivateDirectory.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

// Deeper than anything the app makes; a bound keeps a crafted tree from exhausting descriptors.
constexpr int maximumDepth = 64;

/// With `tighten`, a looser mode is made 0700; without, the folder is the system's or the user's (the top of a
/// chain, not made by this call), whose mode is never changed: one that others may write into is refused (EACCES).
void checkOwnFolder(int fd, const QString& path, bool tighten)
{
    // Examines the open descriptor, not the path, so the answer holds for the very folder that is
    // used next; `path` only serves the error message.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileError(QStringLiteral("stat"), path, errno);
    if (!S_ISDIR(info.st_mode))
        throw FileError(QStringLiteral("check folder"), path, ENOTDIR);
    if (info.st_uid != ::geteuid())
        throw FileError(QStringLiteral("check owner"), path, EPERM);
    if (!tighten) {
        // Only write bits for group and others count here: 0755 passes, 0775 is refused.
        if ((info.st_mode & 022) != 0)
            throw FileError(QStringLiteral("check mode"), path, EACCES);
        return;
    }
    // Any bit for group or others triggers the change: 0750 & 077 is 050, so the folder becomes
    // 0700.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        throw FileError(QStringLiteral("chmod"), path, errno);
}

int openFolderAt(int parent, const QByteArray& name)
{
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void removeTreeAt(int parent, const QByteArray& name, int depth)
{
    const QString displayName = Files::decodeName(name);
    struct stat info {};
    // Looks at the entry itself, so a symbolic link to a folder is not S_ISDIR and is unlinked
    // below like a plain file.
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw FileError(QStringLiteral("stat"), displayName, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        // ENOENT means someone else removed it first, which is the result wanted.
        if (::unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT)
            throw FileError(QStringLiteral("remove"), displayName, errno);
        return;
    }
    // The named item has depth 0, so folders at depths 0 to 63 are entered and one at 64 fails
    // with ELOOP. Each level keeps its descriptor open while its children are removed.
    if (depth >= maximumDepth)
        throw FileError(QStringLiteral("remove"), displayName, ELOOP);
    const int fd = openFolderAt(parent, name);
    if (fd < 0)
        throw FileError(QStringLiteral("open"), displayName, errno);
    // On success the stream owns `fd`: closedir() closes it, and it must stay open until the
    // children, which are addressed through it, are gone. Only a failed fdopendir() leaves it to
    // be closed here.
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int error = errno;
        ::close(fd);
        throw FileError(QStringLiteral("open"), displayName, error);
    }
    struct stat opened {};
    // The name could have been given to another folder between fstatat and openat; comparing
    // device and inode makes sure that the folder examined is the one emptied.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        ::closedir(folder);
        throw FileError(QStringLiteral("open"), displayName, ESTALE);
    }
    // Names first, removal after: the listing is not disturbed by the removals.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names.append(child);
    }
    try {
        for (const QByteArray& child : names)
            removeTreeAt(fd, child, depth + 1);
    } catch (...) {
        ::closedir(folder);
        throw;
    }
    ::closedir(folder);
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw FileError(QStringLiteral("remove"), displayName, errno);
}

} // namespace

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        // The old descriptor is closed first, then ownership moves; without resetting `other`,
        // both objects would close the same number.
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor openPrivateDirectory(const QString& path, int ancestors, bool create)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList below = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // At least one component must remain for the top, so `ancestors` equal to the number of
    // components is refused, as is the root itself.
    if (ancestors < 0 || ancestors >= below.size())
        throw FileError(QStringLiteral("check folder"), clean, EINVAL);
    QStringList top;
    // For /run/user/1000/app/cache with `ancestors` 2, the top becomes /run/user/1000 and `below`
    // keeps app and cache.
    while (below.size() > ancestors)
        top.append(below.takeFirst());
    QString current = QLatin1Char('/') + top.join(QLatin1Char('/'));

    // The top of the chain is reached by its path (the folders above it are the system's); from there on, each
    // folder is opened inside the one checked before it.
    struct stat before {};
    // Must be asked before makeDirectories(), after which a new folder looks like an old one. It
    // decides whether the top may be tightened or only checked.
    const bool madeHere = create && ::lstat(Files::encodeName(current).constData(), &before) != 0 && errno == ENOENT;
    if (create)
        makeDirectories(current, 0700);
    Descriptor folder(::open(Files::encodeName(current).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        throw FileError(QStringLiteral("open"), current, errno);
    checkOwnFolder(folder.get(), current, madeHere);
    for (const QString& name : below) {
        current += QLatin1Char('/') + name;
        const QByteArray native = Files::encodeName(name);
        // An existing entry is accepted at this point; the open and the check that follow decide
        // whether it is a real folder of this user.
        if (create && ::mkdirat(folder.get(), native.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("mkdir"), current, errno);
        Descriptor next(openFolderAt(folder.get(), native));
        if (!next.isValid())
            throw FileError(QStringLiteral("open"), current, errno);
        checkOwnFolder(next.get(), current, true);
        // Closes the parent, which is no longer needed once the child is open and checked.
        folder = std::move(next);
    }
    return folder;
}

void removeTree(int directory, const QString& name)
{
    // The name must be one plain component: a slash or ".." would let the calls below leave
    // `directory`.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        throw FileError(QStringLiteral("remove"), name, EINVAL);
    removeTreeAt(directory, Files::encodeName(name), 0);
}

} // namespace Files
