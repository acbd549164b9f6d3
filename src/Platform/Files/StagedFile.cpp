/*
 * Writes a complete file under a temporary name next to its target and later renames it into
 * place. The constructor does all the writing and flushing, so a finished object always starts
 * with its bytes on disk. Attributes are set next, then replaceTarget() or placeAt() ends the
 * wait. Until one of them succeeds, the destructor deletes the temporary file.
 */
#include "Platform/Files/StagedFile.h"

#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Files {

namespace {

void fsyncFolderOf(const QString& path)
{
    // A rename is an entry in the folder, so the folder needs its own fsync to make it durable.
    // Failures here are not reported, as the rename has already happened.
    const int fd = ::open(Files::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

StagedFile::StagedFile(const QString& path, const QByteArray& bytes, int mode)
    // Through a symbolic link the file it names is replaced, in its own folder: renaming over the link would turn
    // it into a copy and leave the file the user keeps elsewhere unchanged.
    : m_target(resolveLinks(path))
{
    struct stat existing {};
    const bool replacing = ::stat(Files::encodeName(m_target).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const QFileInfo info(m_target);
    // For /a/notes.txt this gives /a/.notes.txt.<uuid>.tmp. Staying in the target's folder keeps
    // the final rename within one file system.
    m_staged = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    FaultInjection::reach("create", m_staged);
    int fd = ::open(Files::encodeName(m_staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw FileError(QStringLiteral("create"), m_staged, errno);
    try {
        // The mode given to open() is reduced by the umask, so the old file's permission bits are
        // set explicitly.
        if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
            throw FileError(QStringLiteral("chmod"), m_staged, errno);
        writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), m_staged);
        FaultInjection::reach("fsync", m_staged);
        if (::fsync(fd) != 0)
            throw FileError(QStringLiteral("fsync"), m_staged, errno);
        // `fd` becomes -1 before the close, so the handler below does not close it a second time
        // if this throws.
        closeChecked(std::exchange(fd, -1), m_staged);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(Files::encodeName(m_staged).constData());
        throw;
    }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_staged(std::move(other.m_staged))
    , m_placed(std::exchange(other.m_placed, true))
{
}

StagedFile::~StagedFile()
{
    if (!m_placed && !m_staged.isEmpty())
        ::unlink(Files::encodeName(m_staged).constData());
}

void StagedFile::setAttribute(const QString& name, const QByteArray& value)
{
    // Works through the temporary name, so it has to be called before the file is placed.
    setExtendedAttribute(m_staged, name, value);
}

void StagedFile::replaceTarget()
{
    FaultInjection::reach("rename", m_target);
    if (::rename(Files::encodeName(m_staged).constData(), Files::encodeName(m_target).constData()) != 0)
        throw FileError(QStringLiteral("rename"), m_target, errno);
    // Set only after the rename succeeded; if it failed, the destructor still removes the waiting
    // file.
    m_placed = true;
    fsyncFolderOf(m_target);
}

void StagedFile::placeAt(const QString& path)
{
    renameNoReplace(m_staged, path);
    m_placed = true;
    fsyncFolderOf(path);
}

} // namespace Files
