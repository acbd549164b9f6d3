/*
 * Walks the top-level boxes of an MP4 file by hopping from header to header, and uses the list to
 * decide whether a leftover index box can be relabelled. `topLevelBoxes` does the walk on an open
 * descriptor for both path-based functions. `hideLeftoverIndex` scans and writes through one
 * descriptor, so the offset it found belongs to the file it changes.
 */
#include "RecordingKit/MovieBoxes.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"

#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace MovieBoxes {

namespace {

/// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
qint64 readAt(int fd, char* buffer, qint64 size, quint64 offset, const QString& path)
{
    qint64 done = 0;
    // A read may stop short or be interrupted by a signal, so it goes on from the bytes already
    // there.
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size_t(size - done), off_t(offset + quint64(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Files::FileError(QStringLiteral("read"), path, errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// The result points into the caller's list and is good only while that list lives unchanged; null
// when no box has the type.
const Box* firstOfType(const QList<Box>& boxes, const QString& type)
{
    for (const Box& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

} // namespace

QList<Box> topLevelBoxes(int fd, const QString& pathForErrors)
{
    // This moves the descriptor's own offset to the end. The reads below pass explicit offsets and
    // do not notice, but a caller reading sequentially would.
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0)
        throw Files::FileError(QStringLiteral("seek"), pathForErrors, errno);
    const quint64 end = quint64(length);

    QList<Box> found;
    quint64 offset = 0;
    // The length is tested first because `end - 8` is unsigned and would wrap around for a shorter
    // file.
    while (end >= 8 && offset <= end - 8) {
        char header[16];
        if (readAt(fd, header, 8, offset, pathForErrors) < 8)
            break;
        const quint32 size32 = qFromBigEndian<quint32>(header);
        const QString type = QString::fromUtf8(header + 4, 4);
        quint64 size = size32;
        // A size of 0 means the box reaches to the end of the file; 1 means a 64-bit size follows
        // the type, making the header 16 bytes long.
        if (size32 == 0) {
            size = end - offset;
        } else if (size32 == 1) {
            if (readAt(fd, header + 8, 8, offset + 8, pathForErrors) < 8)
                break;
            size = qFromBigEndian<quint64>(header + 8);
            if (size < 16)
                break;
        }
        // Compared without adding, so a 64-bit size near the top cannot wrap around past the check.
        if (size < 8 || size > end - offset)
            break;
        found.append(Box { type, offset, size });
        // The size is at least 8 here, so each round moves forward and the walk ends.
        offset += size;
    }
    return found;
}

QList<Box> boxes(const QString& path)
{
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    Files::OpenFile file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return topLevelBoxes(file.fd(), path);
}

bool hideLeftoverIndex(const QString& path)
{
    Files::OpenFile file(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    const QList<Box> found = topLevelBoxes(file.fd(), path);
    const Box* index = firstOfType(found, QStringLiteral("hoov"));
    if (!index)
        return false;
    const Box* media = firstOfType(found, QStringLiteral("mdat"));
    if (!media || !(index->offset < media->offset))
        return false;
    // A later "moov" is required so that players still find a movie box once this one is hidden.
    bool movieFollows = false;
    for (const Box& box : found)
        movieFollows = movieFollows || (box.offset > index->offset && box.type == QLatin1String("moov"));
    if (!movieFollows)
        return false;

    const char free[4] = { 'f', 'r', 'e', 'e' };
    for (;;) {
        // The type sits behind the four size bytes: for a box at 32, bytes 36 to 39 change. The
        // size stays, so every later box keeps its place.
        const ssize_t n = ::pwrite(file.fd(), free, sizeof free, off_t(index->offset + 4));
        if (n == ssize_t(sizeof free))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // A short write sets no errno, so it is reported as EIO.
        throw Files::FileError(QStringLiteral("write"), path, n < 0 ? errno : EIO);
    }
    file.synchronize();
    return true;
}

} // namespace MovieBoxes
