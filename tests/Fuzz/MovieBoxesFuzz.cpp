// The top-level box scan of a movie file: whatever the bytes, it ends, lists only whole boxes that follow one
// another from the start, and never reads past the end.
#include "RecordingKit/MovieBoxes.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("boxes", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    const QList<MovieBoxes::Box> boxes = MovieBoxes::topLevelBoxes(fd);
    quint64 next = 0;
    for (const MovieBoxes::Box& box : boxes) {
        if (box.offset != next || box.size < 8 || box.size > written - box.offset)
            std::abort();
        next = box.offset + box.size;
    }
    ::close(fd);
    return 0;
}
