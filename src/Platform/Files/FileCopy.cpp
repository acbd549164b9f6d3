/*
 * Reads regular files in pieces of 1 MiB and copies a file to a new name. A copy first tries to
 * share the source's blocks, then to copy inside the kernel, and last to read and write through a
 * buffer, moving on only while nothing has been copied.
 */
#include "Platform/Files/FileCopy.h"

#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/PrivateDirectory.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

constexpr size_t pieceSize = 1 << 20;

/// Reads into `buffer`, retrying after a signal; the count read (0 at the end). Throws FileError.
size_t readSome(int fd, char* buffer, size_t size, const QString& path)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return size_t(n);
        if (errno != EINTR)
            throw FileError(QStringLiteral("read"), path, errno);
    }
}

void copyByReading(int from, int to, const QString& path)
{
    QByteArray buffer(qsizetype(pieceSize), Qt::Uninitialized);
    while (const size_t n = readSome(from, buffer.data(), pieceSize, path))
        writeAll(to, buffer.constData(), n, path);
}

void copyContents(int from, int to, const QString& fromPath, const QString& toPath)
{
    // Any failure here falls through to real copying, whatever its cause.
    if (::ioctl(to, FICLONE, from) == 0)
        return;
    bool copiedAny = false;
    for (;;) {
        // Null offsets make the call advance both files' own positions, so a short count just
        // means another round.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, pieceSize, 0);
        if (n > 0) {
            copiedAny = true;
            continue;
        }
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        const int error = errno;
        // Kernels and file systems that cannot copy between these two files say so before the first byte.
        if (!copiedAny && (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)) {
            // Both positions are still at the start, so the plain copy misses and repeats nothing.
            copyByReading(from, to, fromPath);
            return;
        }
        throw FileError(QStringLiteral("copy"), toPath, error);
    }
}

} // namespace

void readInPieces(const QString& path, const std::function<void(QByteArrayView)>& consume, qint64 maximumSize)
{
    struct stat info {};
    const Descriptor fd = openRegularFile(path, true, info);
    QByteArray buffer(qsizetype(pieceSize), Qt::Uninitialized);
    qint64 total = 0;
    while (const size_t n = readSome(fd.get(), buffer.data(), pieceSize, path)) {
        total += qint64(n);
        // Checked before the piece is handed on, but earlier pieces are already consumed: with a
        // limit of 1.5 MiB, a first full piece is delivered and the second throws. The view passed
        // on is valid only during the call, as the buffer is reused.
        if (total > maximumSize)
            throw FileError(QStringLiteral("read"), path, EFBIG);
        consume(QByteArrayView(buffer.constData(), qsizetype(n)));
    }
}

void cloneFile(const QString& from, const QString& to)
{
    struct stat info {};
    const Descriptor source = openRegularFile(from, true, info);
    const QByteArray target = Files::encodeName(to);
    FaultInjection::reach("create", to);
    // O_EXCL refuses an existing name, so the removal after a failed copy cannot hit a file that
    // was there before.
    Descriptor copy(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!copy.isValid())
        throw FileError(QStringLiteral("create"), to, errno);
    try {
        copyContents(source.get(), copy.get(), from, to);
    } catch (...) {
        ::unlink(target.constData());
        throw;
    }
}

} // namespace Files
