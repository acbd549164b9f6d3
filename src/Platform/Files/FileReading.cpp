/*
 * Reads a file into one growing buffer until read reports the end, then cuts the buffer to the
 * bytes received.
 */
#include "Platform/Files/FileReading.h"

#include "Platform/Files/FileOperations.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

QByteArray readFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(QStringLiteral("open"), path, errno);
    // Declared right after the open succeeds, so the descriptor is closed on each return and throw
    // below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileError(QStringLiteral("stat"), path, errno);
    QByteArray bytes;
    // The size is a hint: the file may grow or shrink while it is read, and special files report 0.
    qsizetype capacity = S_ISREG(info.st_mode) && info.st_size > 0 ? qsizetype(info.st_size) + 1 : 64 * 1024;
    // The spare byte leaves room for the final read that returns 0: a steady 100-byte file gets
    // 101 bytes and never doubles.
    bytes.resize(capacity);
    qsizetype filled = 0;
    for (;;) {
        // A full buffer would ask read for 0 bytes, and the resulting 0 would pass for the end of
        // the file.
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("read"), path, errno);
        }
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace Files
