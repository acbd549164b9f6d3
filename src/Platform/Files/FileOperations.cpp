/*
 * Wraps the POSIX file calls so that most failures surface as a FileError carrying the operation,
 * the path and the errno, while a few readers answer with an empty optional instead. Writers
 * create files exclusively and send their bytes through writeAll; the regular-file readers share
 * openRegularFile, which settles the file's kind on the open descriptor before a byte is read. The
 * functions share no state, but errno is overwritten by later calls, so it is read or saved right
 * after the call that failed.
 */
#include "Platform/Files/FileOperations.h"

#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/PrivateDirectory.h"
#include "Platform/Files/StagedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Files {

namespace {

// Linux refuses an attribute name without a namespace. "rating" becomes "user.rating", and
// "user.rating" stays as it is.
QByteArray attributeName(const QString& name)
{
    return (name.startsWith(QLatin1String("user.")) ? name : QStringLiteral("user.") + name).toUtf8();
}

} // namespace

// `m_what` is built by description(), which reads the other members. Members are initialised in
// the order they are declared, so `m_what` has to stay last in the class. Building the text here
// lets the noexcept what() return a pointer without allocating.
FileError::FileError(QString operation, QString path, int code)
    : m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_code(code)
    , m_what(description().toStdString())
{
}

FileError::FileError(QString operation, QString path, int code, QString reason)
    : m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_code(code)
    , m_reason(std::move(reason))
    , m_what(description().toStdString())
{
}

QString FileError::reason() const
{
    return m_reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(m_code)) : m_reason;
}

QString FileError::description() const
{
    // The three-argument arg() substitutes in one pass, so a path that itself contains "%3" is not
    // filled in again.
    return QStringLiteral("%1 %2: %3").arg(m_operation, m_path, reason());
}

void writeAll(int fd, const char* data, size_t size, const QString& pathForErrors)
{
    FaultInjection::reach("write", pathForErrors);
    size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round writes the
        // remaining 6 from `data + 4`. With a size of 0 the loop never runs.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("write"), pathForErrors, errno);
        }
        // Zero bytes written is no progress and sets no errno. Without this exit the loop could
        // spin forever, so it is reported as EIO.
        if (n == 0)
            throw FileError(QStringLiteral("write"), pathForErrors, EIO);
        done += static_cast<size_t>(n);
    }
}

int openExclusive(const QString& path, int mode)
{
    FaultInjection::reach("create", path);
    // O_EXCL makes the existence check and the creation one step, leaving no gap for another
    // process. The umask may still clear bits of `mode`.
    const int fd
        = ::open(Files::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw FileError(QStringLiteral("create"), path, errno);
    return fd;
}

void closeChecked(int fd, const QString& pathForErrors)
{
    // Never retried: on Linux the descriptor is released even when close reports EINTR.
    if (::close(fd) != 0)
        throw FileError(QStringLiteral("close"), pathForErrors, errno);
}

void createExclusive(const QString& path, const QByteArray& bytes, int mode)
{
    FaultInjection::reach("create", path);
    int fd = ::open(Files::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw FileError(QStringLiteral("create"), path, errno);
    // This block is entered only after O_EXCL has made a new file, so the unlink in the handler
    // cannot hit a file that was there before the call.
    try {
        writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), path);
        // The descriptor is gone whatever close says: by the time it is closed again, its number may be another
        // thread's file.
        closeChecked(std::exchange(fd, -1), path);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        // A half-written image is worse than none: it would look like a finished capture.
        ::unlink(Files::encodeName(path).constData());
        throw;
    }
}

void renameNoReplace(const QString& from, const QString& to)
{
    FaultInjection::reach("rename", to);
    if (::renameat2(AT_FDCWD, Files::encodeName(from).constData(), AT_FDCWD, Files::encodeName(to).constData(),
            RENAME_NOREPLACE)
        == 0)
        return;
    const int error = errno;
    // Only these two codes lead to the fallback, as they can mean that the flag or the call is
    // unsupported. Others, EEXIST among them, are final answers.
    if (error != EINVAL && error != ENOSYS)
        throw FileError(QStringLiteral("rename"), to, error);
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target, then the old name goes.
    if (::link(Files::encodeName(from).constData(), Files::encodeName(to).constData()) != 0)
        throw FileError(QStringLiteral("rename"), to, errno);
    ::unlink(Files::encodeName(from).constData());
}

QString resolveLinks(const QString& path)
{
    QString current = path;
    // Each round follows one link. The bound also ends a cycle such as a → b → a, which would
    // otherwise never reach a name that is no link.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(Files::encodeName(current).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        // The extra byte reveals truncation, because readlink cuts silently. For a size of 5 the
        // buffer holds 6, so a result of 6 means the target may be longer than what was read.
        // Links that report size 0, as under /proc, get 4096 plus one.
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(Files::encodeName(current).constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return current;
        target.truncate(length);
        const QString next = Files::decodeName(target);
        // A relative target counts from the link's folder: "../b/f" read from /a/link becomes
        // /b/f.
        current = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next);
    }
    return current;
}

void atomicReplace(const QString& path, const QByteArray& bytes, int mode)
{
    StagedFile(path, bytes, mode).replaceTarget();
}

void makeDirectories(const QString& path, int mode)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // For /x/y/z this tries /x, then /x/y, then /x/y/z, since mkdir needs the parent to exist. The
    // path "/" has no parts and does nothing.
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        FaultInjection::reach("mkdir", current);
        if (::mkdir(Files::encodeName(current).constData(), mode) == 0)
            continue;
        const int error = errno;
        struct stat st {};
        // Creating first and looking only on EEXIST tolerates another process making the folder at
        // the same moment. stat follows links, so a link to a folder counts as a folder.
        if (error == EEXIST && ::stat(Files::encodeName(current).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            throw FileError(QStringLiteral("mkdir"), current, ENOTDIR);
        }
        // EEXIST although stat found nothing points to a dangling link, which lstat confirms. A
        // plain "File exists" would mislead here, hence the reason in words.
        if (error == EEXIST && ::lstat(Files::encodeName(current).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            throw FileError(QStringLiteral("mkdir"), current, ENOENT,
                QStringLiteral("it is a link to a place that does not exist (%1)").arg(resolveLinks(current)));
        }
        throw FileError(QStringLiteral("mkdir"), current, error);
    }
}

int permissionBits(const QString& path)
{
    struct stat info {};
    if (::stat(Files::encodeName(path).constData(), &info) != 0)
        throw FileError(QStringLiteral("stat"), path, errno);
    // The mask drops the file type and the set-ID and sticky bits: 0100644 becomes 0644.
    return int(info.st_mode & 0777);
}

void setPermissionBits(const QString& path, int bits)
{
    // Working through a descriptor ties the change to the file that was opened, even if the name
    // is replaced meanwhile. O_NONBLOCK keeps a FIFO from stalling the open.
    const int fd = ::open(Files::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileError(QStringLiteral("open"), path, errno);
    // Unlike the mode given to open, fchmod is not reduced by the umask, so the bits are set
    // exactly.
    const int result = ::fchmod(fd, mode_t(bits & 0777));
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw FileError(QStringLiteral("chmod"), path, error);
}

void checkPrivateDirectory(const QString& path)
{
    struct stat info {};
    const QByteArray nativePath = Files::encodeName(path);
    // lstat does not follow a link, so a link to a folder fails the next check with ENOTDIR.
    if (::lstat(nativePath.constData(), &info) != 0)
        throw FileError(QStringLiteral("lstat"), path, errno);
    if (!S_ISDIR(info.st_mode))
        throw FileError(QStringLiteral("check folder"), path, ENOTDIR);
    if (info.st_uid != ::geteuid())
        throw FileError(QStringLiteral("check owner"), path, EPERM);
    // Only access for group or others triggers the change: 0750 & 077 is 050, so the folder is set
    // to 0700, while 0700 or 0500 is left alone. Ownership is checked first, so another user's
    // folder is refused, not altered.
    if ((info.st_mode & 077) != 0 && ::chmod(nativePath.constData(), 0700) != 0)
        throw FileError(QStringLiteral("chmod"), path, errno);
}

void makePrivateDirectory(const QString& path)
{
    openPrivateDirectory(path, 1, true);
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file yields a present but empty value, distinct from the missing value for a file
    // that does not open.
    return file.readAll();
}

std::optional<QByteArray> readRegularFileIfPresent(const QString& path, qint64 maximumSize, bool followLink)
{
    if (isAbsent(path))
        return std::nullopt;
    try {
        return readRegularFile(path, maximumSize, followLink);
    } catch (const FileError& error) {
        if (error.code() == ENOENT) // gone since it was looked at
            return std::nullopt;
        throw;
    }
}

bool isAbsent(const QString& path)
{
    struct stat info {};
    // Only ENOENT counts as absent. Failures such as EACCES answer false, so the call that follows
    // can report them.
    return ::lstat(Files::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

Descriptor openRegularFile(const QString& path, bool followLink, struct stat& info)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    Descriptor fd(::open(Files::encodeName(path).constData(), flags));
    if (!fd.isValid())
        throw FileError(QStringLiteral("open"), path, errno);
    // The kind is read from the descriptor, not the path, so it describes the very file that will
    // be read.
    if (::fstat(fd.get(), &info) != 0)
        throw FileError(QStringLiteral("stat"), path, errno);
    if (S_ISDIR(info.st_mode))
        throw FileError(QStringLiteral("open"), path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw FileError(QStringLiteral("open"), path, EINVAL);
    return fd;
}

void checkRegularFile(const QString& path, bool followLink)
{
    struct stat info {};
    openRegularFile(path, followLink, info);
}

QByteArray readRegularFile(const QString& path, qint64 maximumSize, bool followLink)
{
    struct stat info {};
    const Descriptor fd = openRegularFile(path, followLink, info);
    // This refuses a large file before reading. The reported size is only a snapshot, so the loop
    // checks the limit again: with a maximum of 100 and 90 bytes held, a piece of 20 is refused
    // before it is appended. Exactly 100 bytes is accepted.
    if (info.st_size > maximumSize)
        throw FileError(QStringLiteral("read"), path, EFBIG);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("read"), path, errno);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + n > maximumSize)
            throw FileError(QStringLiteral("read"), path, EFBIG);
        bytes.append(buffer, n);
    }
    return bytes;
}

std::optional<QByteArray> getExtendedAttribute(const QString& path, const QString& name)
{
    const QByteArray attr = attributeName(name);
    const QByteArray file = Files::encodeName(path);
    // The first call, with no buffer, asks for the size and the second fetches the value. Only
    // ERANGE is retried, and three tries bound the race with a writer that keeps enlarging the
    // value.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(file.constData(), attr.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::getxattr(file.constData(), attr.constData(), value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk between the calls: if 12 bytes were announced and 8 came,
            // the last 4 are uninitialised and must go.
            value.truncate(got);
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
        // The value grew between the two calls: ask again.
    }
    return std::nullopt;
}

void setExtendedAttribute(const QString& path, const QString& name, const QByteArray& value)
{
    FaultInjection::reach("setxattr", path);
    // Flags of 0 create the attribute or replace an existing one.
    if (::setxattr(Files::encodeName(path).constData(), attributeName(name).constData(), value.constData(),
            static_cast<size_t>(value.size()), 0)
        != 0)
        throw FileError(QStringLiteral("setxattr"), path, errno);
}

void removeExtendedAttribute(const QString& path, const QString& name)
{
    // ENODATA means the attribute is already absent, which is the wanted result, so removing twice
    // succeeds.
    if (::removexattr(Files::encodeName(path).constData(), attributeName(name).constData()) != 0 && errno != ENODATA)
        throw FileError(QStringLiteral("removexattr"), path, errno);
}

} // namespace Files
