#pragma once

#include "Platform/Media/AudioFormat.h"

#include <QString>

#include <memory>

namespace Audio {

/// What one sound capture records.
struct SoundCaptureRequest {
    /// The source to record, by the sound server's name; empty for what the default output plays (its monitor):
    /// the computer's own sound.
    QString sourceName;
    double sampleRate = 48000;
    int channels = 2;
    /// Stay with this source: when it goes away the capture fails instead of moving to another source, so that a
    /// chosen microphone is never replaced by a different one.
    bool staysOnSource = false;

    friend bool operator==(const SoundCaptureRequest&, const SoundCaptureRequest&) = default;
};

/// Receives what a capture records, on the capture's own thread.
class SoundCaptureOutput {
public:
    virtual ~SoundCaptureOutput() = default;
    /// Planar 32-bit float sound, presented at the host-clock time it was heard (Media::hostTimeNow).
    virtual void soundCaptured(const Media::SampleBuffer& buffer) = 0;
    /// The capture could not start or stopped on its own; nothing more comes. Told at most once.
    virtual void soundCaptureFailed(const QString& reason) = 0;
};

/// One running recording of sound.
class SoundCapture {
public:
    virtual ~SoundCapture() = default;
    /// Begins; never blocks and never throws: a failure reaches the output.
    virtual void start() = 0;
    /// Ends; once it returns the output hears nothing more.
    virtual void stop() = 0;
};

/// A capture from the PulseAudio server (PipeWire's too) at `server` (empty: the session's own), float32 at the
/// requested rate and channels, with its own connection and thread. No server is ever started for it.
std::unique_ptr<SoundCapture> makePulseSoundCapture(
    const SoundCaptureRequest& request, SoundCaptureOutput* output, const QString& server = {});

} // namespace Audio
