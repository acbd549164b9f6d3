#pragma once

#include <QString>

#include <memory>

namespace Audio {

/// What one playback plays: interleaved 32-bit float frames.
struct SoundPlaybackRequest {
    int sampleRate = 48000;
    int channels = 2;
    /// How the stream is named in the desktop's sound settings.
    QString name = QStringLiteral("Playback");
};

/// One stream of sound played on the default output. `write` is called from one thread (it blocks); `playedSeconds`
/// and `stop` from any.
class SoundPlayback {
public:
    virtual ~SoundPlayback() = default;
    /// Connects and waits until the stream can take sound; false when there is no sound server or it refuses the
    /// stream (then `error` says why and nothing plays).
    virtual bool start() = 0;
    /// Plays `frames` frames after those written before; blocks while the server holds as much as it takes. False
    /// once stopped or failed: nothing more plays.
    virtual bool write(const float* samples, qint64 frames) = 0;
    /// How much of what was written has been heard, in seconds: the server's clock, its delay to the speakers taken
    /// off. 0 until sound plays; it stands still while nothing is there to play.
    virtual double playedSeconds() const = 0;
    /// Whether the stream failed after it started (the server went away, the output was removed).
    virtual bool hasFailed() const = 0;
    virtual QString error() const = 0;
    /// Ends at once: what is queued is dropped and a `write` waiting in another thread returns false.
    virtual void stop() = 0;
};

/// A playback on the PulseAudio server (PipeWire's too) at `server` (empty: the session's own), with its own
/// connection and thread. No server is ever started for it.
std::unique_ptr<SoundPlayback> makePulseSoundPlayback(const SoundPlaybackRequest& request, const QString& server = {});

} // namespace Audio
