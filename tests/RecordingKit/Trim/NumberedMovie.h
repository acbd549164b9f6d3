#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

/// Test movies whose every picture shows its own number: the frame number's bits as black and white blocks in a
/// row across the picture, so that a decoded picture tells which frame it is whatever it was scaled to. H.264 at
/// 30 frames per second with a key frame every `keyInterval` frames, and AAC tracks each holding a steady tone.
namespace NumberedMovie {

struct Options {
    int width = 320;
    int height = 180;
    int frames = 180;
    int keyInterval = 30;
    /// One track per tone (Hz).
    QList<double> tones { 440, 660 };
    /// Below the number blocks, a picture that moves every frame (a sliding gradient with a moving box), as a busy
    /// screen recording would; otherwise the blocks fill the picture.
    bool busy = false;
    /// Spans of frames (from, to) not stored, as a recorder leaves out a still screen: the picture before them stays on screen.
    QList<std::pair<int, int>> stills {};
    /// When given, the tones sound only within these spans (seconds from, to) and are silent elsewhere.
    QList<std::pair<double, double>> beeps {};
};

constexpr int bits = 12;

/// Writes the movie; throws std::runtime_error with FFmpeg's message when it cannot.
void write(const QString& path, const Options& options);

/// What a movie file holds, every packet decoded whether its edit list shows it or not.
struct Contents {
    /// The number each picture shows, in decoding order (−1 where unclear).
    std::vector<int> pictures;
    /// Per audio track, the seconds of sound its packets hold.
    std::vector<double> soundSeconds;
};
Contents everyPacket(const QString& path);

/// The number a BGRA picture shows (`width` × `height`, rows without padding); −1 when its blocks are unclear.
int numberShown(const std::vector<std::uint8_t>& bgra, int width, int height);

} // namespace NumberedMovie
