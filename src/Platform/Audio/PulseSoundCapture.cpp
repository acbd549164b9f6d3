#include "Platform/Audio/SoundCapture.h"

#include "Platform/Audio/OwnPlayback.h"

#include "Platform/Media/HostClock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace Audio {

namespace {

/// What the default output plays, as the server names it.
constexpr const char* defaultMonitor = "@DEFAULT_MONITOR@";
/// Sound is handed on in pieces of about this many milliseconds: each piece costs a wake-up of this thread and of
/// the recording's queue, and a recording keeps no pace with the sound, it only times it.
constexpr int fragmentMilliseconds = 40;
/// How far the measured time of the pieces may stray from the count of frames before the count follows it, and
/// how fast it follows.
constexpr qint64 driftDeadBandNs = 2'000'000;
constexpr qint64 driftStepNs = 100'000;
/// The server's delay has settled once it stays within this of itself over this many pieces and this much sound;
/// sound waits for that at most this long. A fresh source can report a stale delay that holds still for most of a
/// second before it moves to the real one, and a server may hand sound on in pieces far smaller than asked for, so
/// a count of pieces alone can be reached within that stale stretch.
constexpr qint64 settledWithinNs = 5'000'000;
constexpr int settledPieces = 25;
constexpr double settledSeconds = 1.5;
constexpr double maximumSettleSeconds = 3.0;

/// Everything here runs on the PulseAudio thread with the loop's lock held (library callbacks hold it; start and
/// stop take it).
class PulseSoundCapture final : public SoundCapture {
public:
    PulseSoundCapture(SoundCaptureRequest request, SoundCaptureOutput* output, QString server)
        : m_request(std::move(request))
        , m_output(output)
        , m_server(server.toUtf8())
        , m_source((m_request.sourceName.isEmpty() ? QByteArray(defaultMonitor) : m_request.sourceName.toUtf8()))
    {
    }

    ~PulseSoundCapture() override { stop(); }

    void start() override
    {
        if (m_loop || m_stopped)
            return;
        if (m_request.channels < 1 || m_request.channels > int(PA_CHANNELS_MAX) || !(m_request.sampleRate >= 1)
            || m_request.sampleRate > PA_RATE_MAX) {
            m_output->soundCaptureFailed(QStringLiteral("unsupported sound format"));
            return;
        }
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            m_output->soundCaptureFailed(QStringLiteral("no sound thread"));
            return;
        }
        if (m_request.sourceName.isEmpty()) {
            OwnPlayback::monitorCaptureRunning(true);
            m_silencesOwnPlayback = true;
        }
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), VANTORELLE_BUNDLE_ID);
        if (m_context) {
            pa_context_set_state_callback(m_context, &PulseSoundCapture::onContextState, this);
            if (pa_context_connect(m_context, m_server.isEmpty() ? nullptr : m_server.constData(),
                    PA_CONTEXT_NOAUTOSPAWN, nullptr)
                < 0)
                failWithContextError();
        } else {
            fail(QStringLiteral("no sound server connection"));
        }
        pa_threaded_mainloop_unlock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            release();
            m_output->soundCaptureFailed(QStringLiteral("no sound thread"));
        }
    }

    void stop() override
    {
        if (std::exchange(m_silencesOwnPlayback, false))
            OwnPlayback::monitorCaptureRunning(false);
        if (!m_loop) {
            m_stopped = true;
            return;
        }
        pa_threaded_mainloop_lock(m_loop);
        // A recording shorter than the delay takes to settle was heard all the same: its sound goes on unsettled.
        if (!m_failed && !m_stopped)
            handOnUnsettled();
        m_stopped = true;
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        release();
    }

private:
    void release()
    {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_loop) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }

    void fail(const QString& reason)
    {
        if (m_failed || m_stopped)
            return;
        m_failed = true;
        // A source that goes away in the first seconds must not take along the sound it gave.
        handOnUnsettled();
        m_output->soundCaptureFailed(reason);
    }

    /// Sound read before the delay settled was heard all the same: when the capture ends first, that sound goes on,
    /// timed back from now by the last delay measured.
    void handOnUnsettled()
    {
        if (m_anchored || m_waiting.empty())
            return;
        qint64 waitingFrames = 0;
        for (const Waiting& piece : m_waiting)
            waitingFrames += piece.frames;
        handOnWaiting(Media::hostTimeNow().value() - m_lastLatency - nanoseconds(waitingFrames));
    }

    void failWithContextError()
    {
        fail(QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN)));
    }

    void openStream()
    {
        pa_sample_spec sampleFormat {};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = uint32_t(m_request.sampleRate);
        sampleFormat.channels = uint8_t(m_request.channels);
        pa_channel_map map {};
        pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(m_context, "Recording", &sampleFormat, &map);
        if (!m_stream) {
            failWithContextError();
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseSoundCapture::onStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseSoundCapture::onRead, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(fragmentMilliseconds * PA_USEC_PER_MSEC, &sampleFormat));
        int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING;
        if (m_request.staysOnSource)
            flags |= PA_STREAM_DONT_MOVE;
        if (pa_stream_connect_record(m_stream, m_source.constData(), &attributes, pa_stream_flags_t(flags)) < 0)
            failWithContextError();
    }

    void read()
    {
        const size_t frameBytes = sizeof(float) * size_t(m_request.channels);
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
                failWithContextError();
                return;
            }
            if (bytes == 0)
                return;
            const size_t frames = bytes / frameBytes;
            Media::SampleBuffer buffer;
            if (data && frames > 0)
                buffer = planar(static_cast<const float*>(data), frames);
            pa_stream_drop(m_stream);
            if (frames == 0)
                continue;
            // A hole (no data) is sound that was lost. It is not handed on (the writer fills gaps with silence),
            // but it took its time, so the count goes on past it.
            if (!m_anchored) {
                m_waiting.push_back(Waiting { std::move(buffer), qint64(frames), data != nullptr });
                settle(qint64(frames));
                continue;
            }
            const qint64 start = timeOf(qint64(frames));
            if (!data)
                continue;
            buffer.timing.presentationTimeStamp = Media::hostTime(start);
            m_output->soundCaptured(buffer);
        }
    }

    struct Measure {
        bool known = false;
        qint64 latency = 0;
        qint64 start = 0;
    };

    /// What was just read ends where the unread sound begins: now, less the sound still waiting and the source's
    /// own delay (the latency); it began its own length earlier.
    Measure measure(qint64 frames)
    {
        pa_usec_t latency = 0;
        int negative = 0;
        Measure m;
        m.known = pa_stream_get_latency(m_stream, &latency, &negative) == 0;
        m.latency = !m.known ? 0 : negative ? -qint64(latency) * 1000 : qint64(latency) * 1000;
        m.start = Media::hostTimeNow().value() - m.latency - nanoseconds(frames);
        return m;
    }

    /// The server's first delays are far off (a stream starts with the delay it asked for, not the one it gets):
    /// the pieces wait until the figure has held still for a few pieces, and are then timed backwards from there.
    void settle(qint64 frames)
    {
        const Measure m = measure(frames);
        if (m.known && m_steadyPieces > 0 && std::abs(m.latency - m_lastLatency) <= settledWithinNs) {
            ++m_steadyPieces;
            m_steadyFrames += frames;
        } else {
            m_steadyPieces = m.known ? 1 : 0;
            m_steadyFrames = m.known ? frames : 0;
        }
        m_lastLatency = m.latency;
        qint64 waitingFrames = 0;
        for (const Waiting& piece : m_waiting)
            waitingFrames += piece.frames;
        const bool settled
            = m_steadyPieces >= settledPieces && m_steadyFrames >= qint64(m_request.sampleRate * settledSeconds);
        const bool waitedLongEnough = waitingFrames >= qint64(m_request.sampleRate * maximumSettleSeconds);
        if (!settled && !(waitedLongEnough && m.known))
            return;
        handOnWaiting(m.start + nanoseconds(frames) - nanoseconds(waitingFrames));
    }

    /// Times the waiting pieces from `anchor` on and hands them on; the pieces after them follow by count.
    void handOnWaiting(qint64 anchor)
    {
        m_anchored = true;
        m_anchor = anchor;
        m_counted = 0;
        m_drift = 0;
        for (Waiting& piece : m_waiting) {
            const qint64 start = m_anchor + nanoseconds(m_counted);
            m_counted += piece.frames;
            if (!piece.sound)
                continue;
            piece.buffer.timing.presentationTimeStamp = Media::hostTime(start);
            m_output->soundCaptured(piece.buffer);
        }
        m_waiting.clear();
    }

    /// When a piece of `frames` frames just read began, on the host clock. The measure jitters with the moment
    /// this thread runs, by more than the few milliseconds a track absorbs, so the pieces are timed by counting
    /// frames from a measured start instead. The count follows the measure slowly where the two part for good
    /// (the sound card's clock drifts from the host's): their difference is averaged over about a second, and the
    /// count moves a little at a time.
    qint64 timeOf(qint64 frames)
    {
        const Measure m = measure(frames);
        const qint64 counted = m_anchor + nanoseconds(m_counted);
        if (m.known) {
            m_drift += (double(m.start - counted) - m_drift) / 25.0;
            if (std::abs(m_drift) > double(driftDeadBandNs)) {
                // Moved by a tenth of a millisecond at most per piece: far more than clocks drift apart, and steps
                // that small vanish in the track's tolerance, where a jump would leave a hole or cut sound.
                const double step = std::clamp(m_drift, -double(driftStepNs), double(driftStepNs));
                m_anchor += qint64(step);
                m_drift -= step;
            }
        }
        const qint64 start = m_anchor + nanoseconds(m_counted);
        m_counted += frames;
        return start;
    }

    qint64 nanoseconds(qint64 frames) const { return frames * 1'000'000'000 / qint64(m_request.sampleRate); }

    Media::SampleBuffer planar(const float* interleaved, size_t frames) const
    {
        const int channels = m_request.channels;
        Media::SampleBuffer buffer;
        buffer.format.streamDescription
            = Media::AudioStreamBasicDescription::floatPlanar(m_request.sampleRate, quint32(channels));
        buffer.sampleCount = qint64(frames);
        buffer.timing.duration = Media::MediaTime(1, qint32(m_request.sampleRate));
        buffer.timing.decodeTimeStamp = Media::MediaTime::invalid();
        for (int c = 0; c < channels; ++c) {
            QByteArray plane(qsizetype(frames * sizeof(float)), Qt::Uninitialized);
            auto* out = reinterpret_cast<float*>(plane.data());
            for (size_t i = 0; i < frames; ++i)
                out[i] = interleaved[i * size_t(channels) + size_t(c)];
            buffer.buffers.append(Media::AudioBuffer { 1, std::move(plane) });
        }
        return buffer;
    }

    static void onContextState(pa_context* context, void* data)
    {
        auto* self = static_cast<PulseSoundCapture*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (!self->m_stream)
                self->openStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failWithContextError();
            break;
        default:
            break;
        }
    }

    static void onStreamState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseSoundCapture*>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->failWithContextError();
            break;
        default:
            break;
        }
    }

    static void onRead(pa_stream*, size_t, void* data)
    {
        auto* self = static_cast<PulseSoundCapture*>(data);
        if (!self->m_stopped && !self->m_failed)
            self->read();
    }

    SoundCaptureRequest m_request;
    SoundCaptureOutput* m_output;
    QByteArray m_server;
    QByteArray m_source;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_failed = false;
    bool m_stopped = false;
    bool m_silencesOwnPlayback = false;
    struct Waiting {
        Media::SampleBuffer buffer;
        qint64 frames = 0;
        bool sound = true;
    };

    bool m_anchored = false;
    qint64 m_anchor = 0;
    qint64 m_counted = 0;
    double m_drift = 0;
    std::vector<Waiting> m_waiting;
    int m_steadyPieces = 0;
    qint64 m_steadyFrames = 0;
    qint64 m_lastLatency = 0;
};

} // namespace

std::unique_ptr<SoundCapture> makePulseSoundCapture(
    const SoundCaptureRequest& request, SoundCaptureOutput* output, const QString& server)
{
    return std::make_unique<PulseSoundCapture>(request, output, server);
}

} // namespace Audio
