#include "Platform/Files/FileReference.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMimeDatabase>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace Files {

namespace {

// Trashed folders are searched this deep; a bound keeps a crafted tree from exhausting descriptors.
constexpr int maximumTrashDepth = 16;
// /proc/self/mountinfo is a few kilobytes; a megabyte leaves room for the largest machines.
constexpr qint64 maximumMountinfoSize = qint64(1) << 20;

QString decodeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (const char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return Files::decodeName(out);
}

bool isUnder(const QString& path, const QString& folder)
{
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

enum class Search { found, notFound, failed };

/// The birth time in `info`, in nanoseconds since the epoch; 0 when the file system does not keep one.
quint64 birthTime(const struct statx& info)
{
    if (!(info.stx_mask & STATX_BTIME))
        return 0;
    return quint64(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
}

/// The birth time of the entry `name` in the folder `fd` (or of `fd` itself for an empty name).
quint64 birthTime(int fd, const char* name)
{
    struct statx info {};
    const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(fd, name, flags, STATX_BTIME, &info) != 0)
        return 0;
    return birthTime(info);
}

/// What names the file looked for.
struct Identity {
    dev_t device;
    ino_t inode;
    quint64 born;
};

/// Looks for the entry with `device` and `inode` in the open folder `fd`, descending `depth` more levels. On
/// `found`, `path` is its path below `base`; on `failed`, `error` holds why the folder could not be read.
Search findInode(int fd, const QString& base, const Identity& file, int depth, QString& path, int& error)
{
    const int listing = ::dup(fd);
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!folder) {
        error = errno;
        if (listing >= 0)
            ::close(listing);
        return Search::failed;
    }
    QList<QByteArray> subfolders;
    Search result = Search::notFound;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (info.st_dev == file.device && info.st_ino == file.inode) {
            // The same number on a file born at another time is a new file that reuses the number of ours.
            if (file.born != 0 && birthTime(fd, name.constData()) != file.born)
                continue;
            path = base + QLatin1Char('/') + Files::decodeName(name);
            result = Search::found;
            break;
        }
        if (S_ISDIR(info.st_mode) && info.st_dev == file.device)
            subfolders.append(name);
    }
    ::closedir(folder);
    if (result == Search::found || depth <= 0)
        return result;
    for (const QByteArray& name : subfolders) {
        const Descriptor child(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.isValid())
            continue;
        int ignored = 0;
        if (findInode(child.get(), base + QLatin1Char('/') + Files::decodeName(name), file, depth - 1, path, ignored)
            == Search::found)
            return Search::found;
    }
    return Search::notFound;
}

/// Searches the folder at `folder`; a folder that is not there is searched and found empty.
Search searchFolder(const QString& folder, const Identity& file, int depth, QString& path, int& error)
{
    const Descriptor fd(::open(Files::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Search::notFound;
        error = errno;
        return Search::failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
        return Search::failed;
    }
    // A folder on another file system cannot hold this inode.
    if (info.st_dev != file.device)
        return Search::notFound;
    return findInode(fd.get(), folder, file, depth, path, error);
}

} // namespace

MountTable::MountTable(QStringList mountPoints)
    : m_mountPoints(std::move(mountPoints))
{
    for (QString& point : m_mountPoints)
        point = QDir::cleanPath(point);
}

MountTable MountTable::current()
{
    try {
        return parse(readRegularFile(QStringLiteral("/proc/self/mountinfo"), maximumMountinfoSize));
    } catch (const FileError&) {
        return MountTable();
    }
}

MountTable MountTable::parse(const QByteArray& mountinfo)
{
    QStringList points;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // ID, parent ID, major:minor, root, mount point, …
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4).startsWith('/'))
            points.append(decodeMountField(fields.at(4)));
    }
    return MountTable(points);
}

QString MountTable::volumeOf(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString& point : m_mountPoints)
        if (point.size() > best.size() && isUnder(clean, point))
            best = point;
    return best;
}

bool MountTable::isMounted(const QString& volume) const
{
    return m_mountPoints.contains(QDir::cleanPath(volume));
}

FileReference FileReference::make(const QString& path, const MountTable& mounts)
{
    const QByteArray native = Files::encodeName(path);
    // One look gives the numbers and the birth time.
    struct statx info {};
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_INO | STATX_BTIME, &info) != 0)
        throw FileError(QStringLiteral("stat"), path, errno);
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved))
        throw FileError(QStringLiteral("realpath"), path, errno);
    FileReference reference;
    reference.path = Files::decodeName(QByteArray(resolved));
    reference.device = quint64(makedev(info.stx_dev_major, info.stx_dev_minor));
    reference.inode = quint64(info.stx_ino);
    reference.born = birthTime(info);
    reference.volume = mounts.volumeOf(reference.path);
    return reference;
}

QByteArray FileReference::encoded() const
{
    // The numbers go as text: a JSON number is a double, which cannot hold every 64-bit device or inode number.
    QJsonObject object;
    if (born != 0)
        object.insert(QStringLiteral("born"), QString::number(born));
    object.insert(QStringLiteral("device"), QString::number(device));
    object.insert(QStringLiteral("inode"), QString::number(inode));
    object.insert(QStringLiteral("path"), path);
    if (!sha256.isEmpty())
        object.insert(QStringLiteral("sha256"), sha256);
    object.insert(QStringLiteral("volume"), volume);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FileReference> FileReference::decode(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    FileReference reference;
    reference.path = object.value(QStringLiteral("path")).toString();
    reference.volume = object.value(QStringLiteral("volume")).toString();
    reference.device = object.value(QStringLiteral("device")).toString().toULongLong();
    reference.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
    reference.born = object.value(QStringLiteral("born")).toString().toULongLong();
    reference.sha256 = object.value(QStringLiteral("sha256")).toString();
    return reference;
}

FileReference::Resolution FileReference::resolve() const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || inode == 0)
        return { std::nullopt, EINVAL };
    struct stat info {};
    if (::stat(Files::encodeName(path).constData(), &info) == 0)
        return { path, 0 };
    if (errno != ENOENT && errno != ENOTDIR)
        return { std::nullopt, errno };

    const Identity file { dev_t(device), ino_t(inode), born };
    // Its own folder (a rename), then the trash folders' files (a move into the trash), searched deeper.
    QList<std::pair<QString, int>> folders { { QFileInfo(path).absolutePath(), 0 } };
    for (const QString& trash : trashFolders(volume.isEmpty() ? QStringLiteral("/") : volume))
        folders.append({ trash + QStringLiteral("/files"), maximumTrashDepth });
    for (const auto& [folder, depth] : folders) {
        QString found;
        int error = 0;
        switch (searchFolder(folder, file, depth, found, error)) {
        case Search::found:
            return { found, 0 };
        case Search::failed:
            return { std::nullopt, error };
        case Search::notFound:
            break;
        }
    }
    return { std::nullopt, ENOENT };
}

FileResourceValues fileResourceValues(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(Files::encodeName(path).constData(), &info) != 0)
        return {};
    FileResourceValues values;
    if (S_ISREG(info.st_mode))
        values.size = qint64(info.st_size);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.isValid())
        values.contentType = type.name();
    return values;
}

} // namespace Files
