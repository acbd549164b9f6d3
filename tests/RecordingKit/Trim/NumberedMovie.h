#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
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

/// A recording as the app's recorder writes one, with its own movie writer and encoder: `frames` at `frameRate`
/// a second, a picture (BGRA, `width` × `height`, rows without padding) only where the screen changed, the still
/// picture sent again every quarter of a second in between, and a key frame every `keySeconds`.
struct Recording {
    int width = 640;
    int height = 360;
    int frameRate = 30;
    int frames = 180;
    int keySeconds = 10;
};
/// `picture` gives frame n's picture, or nothing where the screen stood still. Throws std::runtime_error.
void writeRecording(const QString& path, const Recording& recording,
    const std::function<std::optional<std::vector<std::uint8_t>>(int)>& picture);

/// Frame `number`'s picture: its bits as blocks over the upper three quarters, moving shapes below them.
std::vector<std::uint8_t> numberedPicture(int number, int width, int height);

/// What a movie file holds, every packet decoded whether its edit list shows it or not, as a player that takes
/// the parameter sets from the file's header alone decodes it (sets in the packets are left out).
struct Contents {
    /// The number each picture shows, in decoding order (−1 where unclear).
    std::vector<int> pictures;
    /// Per audio track, the seconds of sound its packets hold.
    std::vector<double> soundSeconds;
    /// The video track's header (an MP4 "avcC" record), and the size and time (seconds) of each of its packets in
    /// file order.
    QByteArray videoHeader;
    std::vector<int> videoPacketBytes;
    std::vector<double> videoPacketTimes;
    /// Parameter sets found in the packets, and packets or pictures the decoder called damaged.
    int inBandParameterSets = 0;
    int decodingErrors = 0;
};
Contents everyPacket(const QString& path);

/// The number a BGRA picture shows (`width` × `height`, rows without padding); −1 when its blocks are unclear.
int numberShown(const std::vector<std::uint8_t>& bgra, int width, int height);

} // namespace NumberedMovie
