#pragma once

#include <QByteArray>
#include <QString>

/// Small real movies for tests, written with FFmpeg the way a recorder would: H.264 video (MPEG-4 video when the
/// build has no H.264 encoder) and AAC audio in MP4.
namespace MovieWriter {

struct Options {
    /// Video frames at 30 per second; 0 for a movie without video.
    int frames = 12;
    /// Frames per movie fragment (each begins with a key frame); 0 for a plain, unfragmented movie.
    int framesPerFragment = 4;
    /// An AAC track of as long as the video (or of a fifth of a second without video).
    bool audio = false;
    /// The pictures' size (even, as H.264 in 4:2:0 takes it).
    int width = 64;
    int height = 48;
};

/// Writes the movie; throws std::runtime_error with FFmpeg's message when it cannot.
void write(const QString& path, const Options& options);

/// The bytes of `movie` cut in the middle of its last "mdat" box, as a crash leaves a fragmented recording.
QByteArray cutInsideLastMediaBox(const QByteArray& movie);

} // namespace MovieWriter
