#pragma once

#include <QString>

#include <functional>

namespace Media {

/// What a look at a movie file found: whether it would play, and when not, whether that is certain.
struct MovieProbe {
    enum class Verdict {
        /// A video track and a duration above zero.
        playable,
        /// Its structure read without a read error and found no movie, no video track or a zero duration.
        unplayable,
        /// A read failed, or judging it would take more than a bounded read (`errorCode` holds the errno, EFBIG
        /// then): nothing can be said about the file.
        unreadable,
    };

    Verdict verdict = Verdict::unreadable;
    int errorCode = 0;
    /// Why it is not playable, in plain words, for log lines: "no video track", "a duration of zero", …
    QString detail;

    bool isPlayable() const { return verdict == Verdict::playable; }
};

/// Reads up to `size` bytes at `offset` into `buffer`: the count read (0 at the end) or −1 with errno set.
using ReadAt = std::function<long long(void* buffer, long long size, long long offset)>;

/// Judges an MP4/QuickTime movie read through `read` (`length` bytes long). A fragmented movie whose header gives
/// no duration has its duration counted from the video samples, so a file cut inside a fragment still plays for
/// what it holds; it is judged from its header and first fragments, so a huge file costs no more than a small
/// one. Never throws; blocks while reading, so it belongs off the GUI thread.
MovieProbe probeMovie(const ReadAt& read, long long length);

/// The same for an open file descriptor (read with pread, from its start; the descriptor's offset is untouched).
MovieProbe probeMovie(int fd);

/// The same for a path, opened read-only without following a symbolic link in its last component.
MovieProbe probeMovie(const QString& path);

} // namespace Media
