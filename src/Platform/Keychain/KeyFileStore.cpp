/*
 * Stores each secret as the bare contents of one file, named by path from the service and account.
 * copyData opens the file, checks its type, owner and mode on the open descriptor, and only then
 * reads. add fills and syncs a temporary file in the same folder, then renames it into place;
 * remove unlinks the file. A missing file is answered as itemNotFound and a taken name as
 * duplicateItem, while other system errors become ioError with the errno text.
 */
#include "Platform/Keychain/KeyFileStore.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Keychain {

namespace {

// Key files hold a few dozen bytes; anything much longer is not a key and is not read whole.
constexpr qsizetype longestSecret = 4096;

const SystemLog::Logger& keyFileLog()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("app"));
    return logger;
}

QString text(const char* source)
{
    return QCoreApplication::translate("Keychain", source);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Owns one descriptor and closes it when the scope ends, also on an early return or a thrown
// error. The negative value of a failed open may be held and is not closed. Copying is deleted
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

KeyFileStore::KeyFileStore(QString folder)
    : m_folder(std::move(folder))
{
}

// Encoding turns a slash into %2F, so service "a/b" and account "c" give the name "a%2Fb.c.key"
// directly in m_folder. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
QString KeyFileStore::path(const QString& service, const QString& account) const
{
    return m_folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(service)) + QLatin1Char('.')
        + QString::fromLatin1(QUrl::toPercentEncoding(account)) + QStringLiteral(".key");
}

bool KeyFileStore::contains(const QString& service, const QString& account) const
{
    struct stat info;
    // lstat looks at the entry itself, so a link whose target is gone still counts as present. Any
    // failure of lstat, not just a missing entry, gives false.
    return ::lstat(Files::encodeName(path(service, account)).constData(), &info) == 0;
}

Result KeyFileStore::copyData(const QString& service, const QString& account)
{
    const QString file = path(service, account);
    // O_NOFOLLOW: a link planted in the key's place is refused, never followed. O_NONBLOCK: a pipe there
    // cannot hang the read.
    FileDescriptor fd(::open(Files::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY
        | O_NONBLOCK));
    if (fd.get() < 0) {
        // Kept in a local because it is compared twice and then used in a message, and the calls
        // that build the message may change errno.
        const int code = errno;
        if (code == ENOENT)
            return Result::failure(Status::itemNotFound);
        // ELOOP is how open reports a link in the last place of the path under O_NOFOLLOW.
        if (code == ELOOP)
            return Result::failure(Status::ioError, text("The key file %1 is a symbolic link; it was not used.").arg(file));
        return Result::failure(Status::ioError, text("The key file %1 could not be read: %2").arg(file, errnoText(code)));
    }
    struct stat info;
    // Asks about the open file rather than its name, so the file checked is the one read even if
    // the name is given to another file meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return Result::failure(Status::ioError, text("The key file %1 could not be read: %2").arg(file, errnoText(errno)));
    if (!S_ISREG(info.st_mode))
        return Result::failure(Status::ioError, text("The key file %1 is not a regular file.").arg(file));
    if (info.st_uid != ::geteuid())
        return Result::failure(
            Status::ioError, text("The key file %1 belongs to another user; it was not used.").arg(file));
    // The mask picks the group and other bits: 0640 & 0077 is 0040, so the mode is cut to 0600,
    // while 0600 and 0400 give 0 and stay as they are.
    if ((info.st_mode & 0077) != 0) {
        if (::fchmod(fd.get(), 0600) != 0)
            return Result::failure(
                Status::ioError, text("The key file %1 could not be read: %2").arg(file, errnoText(errno)));
        keyFileLog().notice(QStringLiteral("Keyring: the key file %1 could be read by others; it is now readable by this "
                                    "user only")
                         .arg(file));
    }

    QByteArray secret;
    char buffer[512];
    // Reading stops at the end of the file or once more than 4096 bytes are held. With 512 bytes a
    // read, at most 4096 + 512 = 4608 bytes are collected. A read interrupted by a signal is
    // simply repeated.
    while (secret.size() <= longestSecret) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Result::failure(
                Status::ioError, text("The key file %1 could not be read: %2").arg(file, errnoText(errno)));
        }
        if (count == 0)
            break;
        secret.append(buffer, count);
    }
    return { Status::success, QString(), secret };
}

Result KeyFileStore::add(const QString& service, const QString& account, const QString&, const QByteArray& secret)
{
    const QString file = path(service, account);
    // Spares the writing when the name is already taken. It does not settle the matter, since
    // another process may add the file after this check; the rename below decides.
    if (contains(service, account))
        return Result::failure(Status::duplicateItem);
    QString temporary;
    try {
        Files::makeDirectories(m_folder, 0700);
        // Written whole under a temporary name first: a crash never leaves a short key under the real name.
        QByteArray pattern = Files::encodeName(m_folder + QStringLiteral("/.key-XXXXXX"));
        // mkostemp replaces the X's in pattern with the name it chose, so the name is decoded only
        // afterwards. Until then temporary is empty, which tells the catch block that there is no
        // file to delete.
        FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (fd.get() < 0)
            throw Files::FileError(QStringLiteral("create"), m_folder, errno);
        temporary = Files::decodeName(pattern);
        if (::fchmod(fd.get(), 0600) != 0)
            throw Files::FileError(QStringLiteral("chmod"), temporary, errno);
        Files::writeAll(fd.get(), secret.constData(), size_t(secret.size()), temporary);
        // The bytes must reach the disk before the rename, or a crash could leave the real name on
        // a file whose contents were not saved.
        if (::fsync(fd.get()) != 0)
            throw Files::FileError(QStringLiteral("fsync"), temporary, errno);
    } catch (const Files::FileError& error) {
        if (!temporary.isEmpty())
            ::unlink(Files::encodeName(temporary).constData());
        return Result::failure(
            Status::ioError, text("The key file %1 could not be written: %2").arg(file, errnoText(error.code())));
    }
    try {
        Files::renameNoReplace(temporary, file);
    } catch (const Files::FileError& error) {
        ::unlink(Files::encodeName(temporary).constData());
        // Another process stored the item meanwhile: its key stays, ours is dropped.
        if (error.code() == EEXIST)
            return Result::failure(Status::duplicateItem);
        return Result::failure(
            Status::ioError, text("The key file %1 could not be written: %2").arg(file, errnoText(error.code())));
    }
    // Syncing the folder makes the new name itself survive a crash. A failure here is not
    // reported, because the complete key file is already in place.
    FileDescriptor folder(::open(Files::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return {};
}

Result KeyFileStore::remove(const QString& service, const QString& account)
{
    const QString file = path(service, account);
    if (::unlink(Files::encodeName(file).constData()) == 0)
        return {};
    if (errno == ENOENT)
        return Result::failure(Status::itemNotFound);
    return Result::failure(
        Status::ioError, text("The key file %1 could not be removed: %2").arg(file, errnoText(errno)));
}

} // namespace Keychain
