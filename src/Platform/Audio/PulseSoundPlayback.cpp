/*
 * Plays interleaved float sound over a PulseAudio connection that runs on its own threaded main
 * loop. start() builds the loop, the context and the stream in turn and sleeps until the last two
 * are ready; write() then pushes whole frames as the server makes room, and playedSeconds() reads
 * the stream's clock. The callbacks wake whichever caller is sleeping, and that caller looks at
 * the state again itself. stop() sets a flag that ends both kinds of wait, and the destructor
 * calls it before taking the connection apart. The loop's lock guards the stream and the flags
 * m_stopped and m_failed.
 */
#include "Platform/Audio/SoundPlayback.h"

#include "Platform/Audio/OwnPlayback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <vector>

namespace Audio {

namespace {

/// The server is asked to hold about this much: short enough that a pause or a seek is heard at once, long enough
/// that a busy decoder does not run it dry.
constexpr int bufferMilliseconds = 150;

/// The library's callbacks run on its thread with the loop's lock held; every other entry takes the lock.
class PulseSoundPlayback final : public SoundPlayback {
public:
    PulseSoundPlayback(SoundPlaybackRequest request, QString server)
        : m_request(std::move(request))
        , m_server(server.toUtf8())
    {
    }

    ~PulseSoundPlayback() override
    {
        // Detaches the stream's callbacks and gives the lock back, which must not be held while
        // the loop's thread is being stopped.
        stop();
        if (!m_loop)
            return;
        pa_threaded_mainloop_stop(m_loop);
        if (m_stream)
            pa_stream_unref(m_stream);
        if (m_context) {
            // Disconnecting changes the context's state, which would otherwise call back into an
            // object that is being destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_free(m_loop);
    }

    bool start() override
    {
        // One attempt per object: the loop stays set after a failed connection too, so a second
        // call returns false.
        if (m_loop)
            return false;
        // The upper bound on channels also keeps the count within the uint8_t that openStream()
        // casts it to.
        if (m_request.channels < 1 || m_request.channels > int(PA_CHANNELS_MAX) || m_request.sampleRate < 1
            || m_request.sampleRate > int(PA_RATE_MAX)) {
            m_error = QStringLiteral("unsupported sound format");
            return false;
        }
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            m_error = QStringLiteral("no sound thread");
            return false;
        }
        // Held from before the thread starts, so its callbacks cannot run until a wait below lets
        // go of the lock.
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), VANTORELLE_BUNDLE_ID);
        bool ok = m_context != nullptr;
        if (ok) {
            pa_context_set_state_callback(m_context, &PulseSoundPlayback::onContextState, this);
            ok = pa_context_connect(m_context, m_server.isEmpty() ? nullptr : m_server.constData(),
                     PA_CONTEXT_NOAUTOSPAWN, nullptr)
                >= 0;
        }
        if (ok && pa_threaded_mainloop_start(m_loop) < 0)
            ok = false;
        // The wait releases the lock while it sleeps and holds it again on waking. Different
        // events send the same signal, so the state is read afresh each time round.
        while (ok && !m_stopped) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                ok = false;
            else
                pa_threaded_mainloop_wait(m_loop);
        }
        if (ok && !m_stopped)
            ok = openStream();
        while (ok && !m_stopped) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                ok = false;
            else
                pa_threaded_mainloop_wait(m_loop);
        }
        if (!ok && m_error.isEmpty())
            m_error = contextError();
        // From here on the state callbacks treat a bad state as a failure; until now the loops
        // above noticed it themselves.
        m_ready = ok && !m_stopped;
        pa_threaded_mainloop_unlock(m_loop);
        return m_ready;
    }

    bool write(const float* samples, qint64 frames) override
    {
        if (!m_ready)
            return false;
        const size_t frameBytes = sizeof(float) * size_t(m_request.channels);
        size_t remaining = size_t(std::max<qint64>(0, frames)) * frameBytes;
        // Silence in its place keeps the stream's clock, which paces the pictures, running as before.
        if (OwnPlayback::isSilenced()) {
            // Zero bytes are 0.0f samples. The vector belongs to the object so that its storage is
            // reused by later calls.
            m_silence.assign(remaining, 0);
            samples = reinterpret_cast<const float*>(m_silence.data());
        }
        const auto* bytes = reinterpret_cast<const char*>(samples);
        pa_threaded_mainloop_lock(m_loop);
        while (remaining > 0 && !m_stopped && !m_failed) {
            // Asked again on each round, because the room changes while the lock is released in
            // the wait.
            const size_t writable = pa_stream_writable_size(m_stream);
            if (writable == size_t(-1)) {
                fail();
                break;
            }
            // Only whole frames are sent: with stereo floats a frame is 8 bytes, so room for 1003
            // bytes takes 1000.
            const size_t piece = std::min(remaining, writable - writable % frameBytes);
            if (piece == 0) {
                // Woken by onWritable() when there is room, or by stop() or fail(), which the loop
                // condition then sees.
                pa_threaded_mainloop_wait(m_loop);
                continue;
            }
            // With no free callback the library copies the bytes, so the caller may reuse its
            // buffer once write() returns.
            if (pa_stream_write(m_stream, bytes, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                fail();
                break;
            }
            bytes += piece;
            remaining -= piece;
        }
        const bool ok = !m_stopped && !m_failed;
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

    double playedSeconds() const override
    {
        if (!m_ready)
            return 0;
        pa_threaded_mainloop_lock(m_loop);
        pa_usec_t time = 0;
        // The library has no time to give until its first timing update, and a stopped stream is
        // not asked; the last known time is returned instead, so the clock does not fall back to
        // 0.
        const bool known = m_stream && !m_stopped && pa_stream_get_time(m_stream, &time) == 0;
        if (known)
            m_lastTime = time;
        const pa_usec_t result = m_lastTime;
        pa_threaded_mainloop_unlock(m_loop);
        return double(result) / double(PA_USEC_PER_SEC);
    }

    bool hasFailed() const override
    {
        if (!m_loop)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        const bool failed = m_failed;
        pa_threaded_mainloop_unlock(m_loop);
        return failed;
    }

    QString error() const override { return m_error; }

    void stop() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (!m_stopped) {
            m_stopped = true;
            // Disconnected at once, so what the server still holds is not heard after the stop.
            if (m_stream) {
                // The callbacks go first: the disconnect ends the stream, and onStreamState()
                // would record that as a failure.
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
            }
            // Wakes a start() or write() asleep on the loop, so that it sees m_stopped and
            // returns.
            pa_threaded_mainloop_signal(m_loop, 0);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    QString contextError() const
    {
        return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
    }

    // Call with the loop's lock held. The first failure's text is kept, since later ones tend to
    // follow from it.
    void fail()
    {
        if (!m_failed)
            m_error = contextError();
        m_failed = true;
        pa_threaded_mainloop_signal(m_loop, 0);
    }

    bool openStream()
    {
        pa_sample_spec format {};
        format.format = PA_SAMPLE_FLOAT32NE;
        format.rate = uint32_t(m_request.sampleRate);
        format.channels = uint8_t(m_request.channels);
        pa_channel_map map {};
        // The extending form also yields a map for channel counts that the default layout does not
        // define, by adding auxiliary channels.
        pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(m_context, m_request.name.toUtf8().constData(), &format, &map);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &PulseSoundPlayback::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulseSoundPlayback::onWritable, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        // At 48000 Hz in stereo, 150 ms is 7200 frames of 8 bytes, or 57600 bytes. The fields set
        // to uint32_t(-1) are left to the server.
        attributes.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMilliseconds) * PA_USEC_PER_MSEC, &format));
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(-1);
        // The timing flags keep the stream's time moving between server updates, which
        // playedSeconds() relies on.
        const auto flags = pa_stream_flags_t(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        // Success means only that the request went out; start() still waits for the stream to
        // become ready.
        return pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) >= 0;
    }

    static void onContextState(pa_context* context, void* data)
    {
        auto* self = static_cast<PulseSoundPlayback*>(data);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self->m_ready)
            self->fail();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onStreamState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseSoundPlayback*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && self->m_ready)
            self->fail();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onWritable(pa_stream*, size_t, void* data)
    {
        // The size is ignored because write() asks for the room itself.
        pa_threaded_mainloop_signal(static_cast<PulseSoundPlayback*>(data)->m_loop, 0);
    }

    SoundPlaybackRequest m_request;
    QByteArray m_server;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Set once at the end of start(); stop() does not clear it.
    bool m_ready = false;
    bool m_stopped = false;
    bool m_failed = false;
    QString m_error;
    mutable pa_usec_t m_lastTime = 0;
    std::vector<char> m_silence;
};

} // namespace

// Nothing is connected until start() is called.
std::unique_ptr<SoundPlayback> makePulseSoundPlayback(const SoundPlaybackRequest& request, const QString& server)
{
    return std::make_unique<PulseSoundPlayback>(request, server);
}

} // namespace Audio
