#include "Platform/Files/FolderOperations.h"

#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"
#include "Platform/Files/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

void renameFolderNoReplace(const QString& from, const QString& to)
{
    FaultInjection::reach("rename", to);
    const QByteArray source = Files::encodeName(from);
    const QByteArray target = Files::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        throw FileError(QStringLiteral("rename"), to, error);
    // File systems without RENAME_NOREPLACE: claim the name with an empty folder of our own, which fails when
    // anything is there, then let rename replace exactly that folder.
    if (::mkdir(target.constData(), 0700) != 0)
        throw FileError(QStringLiteral("rename"), to, errno);
    if (::rename(source.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::rmdir(target.constData());
        throw FileError(QStringLiteral("rename"), to, renameError);
    }
}

void removeItem(const QString& path)
{
    FaultInjection::reach("remove", path);
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString parent = info.absolutePath();
    const Descriptor folder(::open(Files::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return;
        throw FileError(QStringLiteral("open"), parent, errno);
    }
    removeTree(folder.get(), info.fileName());
}

std::optional<QDateTime> creationDate(const QString& path)
{
    // A path-only descriptor: nothing is opened for reading, so a FIFO or a folder answers at once.
    try {
        return OpenFile(path, O_PATH | O_NOFOLLOW).creationDate();
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace Files
