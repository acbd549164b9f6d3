// Sound captured from the test session's PulseAudio server: what its null sink vantorelle_speakers plays, and its
// remapped source vantorelle_microphone.
#include "Platform/Audio/SoundCapture.h"
#include "Platform/Audio/SoundPlayback.h"
#include "Platform/Media/HostClock.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace {

bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        TestEnvironment::processEvents(10);
    }
    return true;
}

class Collector final : public Audio::SoundCaptureOutput {
public:
    void soundCaptured(const Media::SampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
        m_buffers.append(buffer);
    }
    void soundCaptureFailed(const QString& reason) override
    {
        std::lock_guard lock(m_mutex);
        m_failures.append(reason);
    }
    QList<Media::SampleBuffer> buffers() const
    {
        std::lock_guard lock(m_mutex);
        return m_buffers;
    }
    QStringList failures() const
    {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }
    /// Frames whose first channel is louder than a whisper.
    qint64 loudFrames() const
    {
        qint64 loud = 0;
        for (const auto& buffer : buffers()) {
            const auto* values = reinterpret_cast<const float*>(buffer.buffers.first().data.constData());
            for (qint64 i = 0; i < buffer.sampleCount; ++i)
                loud += std::fabs(values[i]) > 0.1f;
        }
        return loud;
    }

private:
    mutable std::mutex m_mutex;
    QList<Media::SampleBuffer> m_buffers;
    QStringList m_failures;
};

/// Plays `seconds` of a `frequency` tone into `sink`.
void play(QProcess& player, const QString& sink, double seconds, double frequency = 440)
{
    player.start("pacat", { "--playback", "--device=" + sink, "--format=float32le", "--rate=48000", "--channels=1",
                              "--latency-msec=20" });
    ASSERT_TRUE(player.waitForStarted());
    QByteArray samples(qsizetype(seconds * 48000) * 4, '\0');
    auto* values = reinterpret_cast<float*>(samples.data());
    for (qsizetype i = 0; i < samples.size() / 4; ++i)
        values[i] = 0.5f * float(std::sin(2 * M_PI * frequency * double(i) / 48000));
    player.write(samples);
    player.closeWriteChannel();
}

/// The power of `frequency` in the first channel of what `collector` holds (Goertzel), in decibels.
double level(const Collector& collector, double frequency)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (const auto& buffer : collector.buffers()) {
        const auto* values = reinterpret_cast<const float*>(buffer.buffers.first().data.constData());
        for (qint64 i = 0; i < buffer.sampleCount; ++i) {
            const double s0 = values[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
    }
    return 10 * std::log10(s1 * s1 + s2 * s2 - k * s1 * s2 + 1e-12);
}

QString runPactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(PulseSoundCapture, RecordsWhatTheDefaultOutputPlaysInStepWithTheHostClock)
{
    Collector collector;
    auto capture = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest { {}, 48000, 2, false }, &collector);
    capture->start();
    ASSERT_TRUE(waitUntil([&] { return !collector.buffers().isEmpty(); }));
    QProcess player;
    play(player, "vantorelle_speakers", 1.0);
    ASSERT_TRUE(waitUntil([&] { return collector.loudFrames() > 24000; })) << collector.failures().join(", ").toStdString();
    capture->stop();
    const auto buffers = collector.buffers();
    const qsizetype count = buffers.size();
    capture.reset();
    EXPECT_EQ(collector.buffers().size(), count); // nothing after stop
    EXPECT_TRUE(collector.failures().isEmpty());

    const Media::MediaTime now = Media::hostTimeNow();
    for (qsizetype i = 0; i < buffers.size(); ++i) {
        const auto& b = buffers[i];
        ASSERT_EQ(b.buffers.size(), 2);
        EXPECT_EQ(b.format.streamDescription, Media::AudioStreamBasicDescription::floatPlanar(48000, 2));
        // A monitor's delay may be a little below zero: the sink renders ahead of what is heard.
        EXPECT_LT(b.timing.presentationTimeStamp, now + Media::MediaTime(1, 20));
        EXPECT_GT(b.timing.presentationTimeStamp, now - Media::MediaTime(60, 1));
        if (i > 0) {
            // Each piece follows the one before, give or take the timing's jitter.
            const auto& previous = buffers[i - 1];
            const double expected
                = previous.timing.presentationTimeStamp.seconds() + double(previous.sampleCount) / 48000;
            EXPECT_NEAR(b.timing.presentationTimeStamp.seconds(), expected, 0.02) << i;
        }
    }
    player.waitForFinished();
}

TEST(PulseSoundCapture, AFreshSourceIsTimedByTheDelayItSettlesOnNotByTheStaleOneItStartsWith)
{
    // A new null sink with a microphone on its monitor: the first delays such a source reports hold still, for most
    // of a second, at a figure hundreds of milliseconds off the one it keeps afterwards.
    const QString sink = runPactl({ "load-module", "module-null-sink", "sink_name=fresh_test_voice", "rate=48000" });
    const QString source = runPactl({ "load-module", "module-remap-source", "source_name=fresh_test_microphone",
        "master=fresh_test_voice.monitor" });
    const auto unload = qScopeGuard([&] {
        runPactl({ "unload-module", source });
        runPactl({ "unload-module", sink });
    });
    QProcess player;
    play(player, "fresh_test_voice", 12.0);

    /// How long after its end each piece reached the output, by the host clock.
    struct Lags final : Audio::SoundCaptureOutput {
        void soundCaptured(const Media::SampleBuffer& buffer) override
        {
            const double end = buffer.timing.presentationTimeStamp.seconds() + double(buffer.sampleCount) / 48000;
            std::lock_guard lock(mutex);
            lags.append(Media::hostTimeNow().seconds() - end);
            frames += buffer.sampleCount;
        }
        void soundCaptureFailed(const QString&) override { }
        std::mutex mutex;
        QList<double> lags;
        qint64 frames = 0;
    } output;
    auto capture = Audio::makePulseSoundCapture({ "fresh_test_microphone", 48000, 1, true }, &output);
    capture->start();
    // Sound waits at most three seconds for the delay to settle; two more are timed by the count from there.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(output.mutex);
        return output.frames >= 5 * 48000;
    }));
    capture->stop();

    // The quickest of the last pieces shows the timing's offset: timed right, it reaches the output within the
    // source's own short delay of its end (a monitor's may be a little below zero).
    std::lock_guard lock(output.mutex);
    ASSERT_GE(output.lags.size(), 20);
    const QList<double> last = output.lags.mid(output.lags.size() - 20);
    const double quickest = *std::min_element(last.begin(), last.end());
    EXPECT_LT(quickest, 0.1);
    EXPECT_GT(quickest, -0.05);
    player.kill();
    player.waitForFinished();
}

TEST(PulseSoundCapture, ACaptureStoppedBeforeTheDelaySettledHandsOnWhatItHeard)
{
    // A source that makes its tone itself: sound flows as soon as the stream is connected.
    const QString source = runPactl({ "load-module", "module-sine-source", "source_name=short_test_tone", "rate=48000",
        "frequency=440" });
    const auto unload = qScopeGuard([&] { runPactl({ "unload-module", source }); });
    Collector collector;
    auto capture = Audio::makePulseSoundCapture({ "short_test_tone", 48000, 1, true }, &collector);
    capture->start();
    ASSERT_TRUE(waitUntil([] {
        const QStringList sources = runPactl({ "list", "short", "sources" }).split('\n');
        return std::any_of(sources.begin(), sources.end(),
            [](const QString& line) { return line.contains("short_test_tone") && line.contains("RUNNING"); });
    }));
    // Well under the second and a half of steady delay the capture waits for before it times anything.
    waitUntil([] { return false; }, 700);
    capture->stop();
    EXPECT_TRUE(collector.failures().isEmpty()) << collector.failures().join(", ").toStdString();
    EXPECT_GT(collector.loudFrames(), 4800) << "the sound heard before the stop was dropped";
    for (const auto& buffer : collector.buffers())
        EXPECT_LE(buffer.timing.presentationTimeStamp.seconds(), Media::hostTimeNow().seconds());
}

TEST(PulseSoundCapture, AChosenSourceThatGoesAwayEndsTheCaptureOnce)
{
    const QString sink = runPactl({ "load-module", "module-null-sink", "sink_name=capture_test_voice", "rate=48000" });
    const QString source = runPactl({ "load-module", "module-remap-source", "source_name=capture_test_microphone",
        "master=capture_test_voice.monitor" });
    Collector collector;
    auto capture = Audio::makePulseSoundCapture(
        Audio::SoundCaptureRequest { "capture_test_microphone", 48000, 1, true }, &collector);
    capture->start();
    ASSERT_TRUE(waitUntil([&] { return !collector.buffers().isEmpty(); }));
    EXPECT_EQ(collector.buffers().first().buffers.size(), 1);
    runPactl({ "unload-module", source });
    runPactl({ "unload-module", sink });
    ASSERT_TRUE(waitUntil([&] { return !collector.failures().isEmpty(); }));
    TestEnvironment::processEvents(100);
    EXPECT_EQ(collector.failures().size(), 1);
}

TEST(PulseSoundCapture, NoServerIsOneFailure)
{
    Collector collector;
    auto capture = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest {}, &collector,
        "unix:" + TestEnvironment::root() + "/no-such-server");
    capture->start();
    ASSERT_TRUE(waitUntil([&] { return !collector.failures().isEmpty(); }));
    capture->stop();
    EXPECT_EQ(collector.failures().size(), 1);
    EXPECT_TRUE(collector.buffers().isEmpty());
}

// Playback: what a player writes is heard on the default output (vantorelle_speakers), read back from its monitor.
TEST(PulseSoundPlayback, IsHeardOnTheDefaultOutputItsClockFollowsItAndAStopSilencesItAtOnce)
{
    Collector heard;
    auto capture = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest { "vantorelle_speakers.monitor", 48000, 1, true }, &heard);
    capture->start();
    auto playback = Audio::makePulseSoundPlayback(Audio::SoundPlaybackRequest { 48000, 2, "Test" });
    ASSERT_TRUE(playback->start()) << playback->error().toStdString();
    // Its clock starts from nothing; a busy server may already have played its first frames.
    EXPECT_GE(playback->playedSeconds(), 0);
    EXPECT_LT(playback->playedSeconds(), 0.1);

    // Written from a thread of its own, as a player does: the write blocks while the server holds enough.
    std::atomic<qint64> written = 0;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        std::vector<float> piece(960 * 2);
        for (qint64 frame = 0;; frame += 960) {
            for (int i = 0; i < 960; ++i)
                piece[size_t(2 * i)] = piece[size_t(2 * i + 1)] = 0.5f * float(std::sin(2 * M_PI * 440 * double(frame + i) / 48000));
            if (!playback->write(piece.data(), 960))
                break;
            written += 960;
        }
        writing = false;
    });
    auto joined = qScopeGuard([&] {
        playback->stop();
        writer.join();
    });
    ASSERT_TRUE(waitUntil([&] { return heard.loudFrames() > 24000; })) << heard.failures().join(", ").toStdString();
    const double played = playback->playedSeconds();
    EXPECT_GT(played, 0.5);
    EXPECT_LT(double(written) / 48000 - played, 0.5) << "the writer ran ahead of what is heard";
    QElapsedTimer timer;
    timer.start();
    waitUntil([] { return false; }, 600);
    EXPECT_NEAR(playback->playedSeconds() - played, double(timer.elapsed()) / 1000, 0.1);

    playback->stop();
    ASSERT_TRUE(waitUntil([&] { return !writing; }, 5000)) << "a blocked write did not end";
    const qint64 atStop = heard.loudFrames();
    waitUntil([] { return false; }, 500);
    EXPECT_LT(heard.loudFrames() - atStop, 9600) << "sound went on after the stop";
    EXPECT_FALSE(playback->hasFailed());
    capture->stop();
}

TEST(PulseSoundPlayback, TheAppsOwnSoundStaysOutOfTheComputersSoundWhileThatIsRecorded)
{
    // The speakers as another program hears them, beside the recording of the computer's sound.
    Collector speakers;
    auto listener = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest { "vantorelle_speakers.monitor", 48000, 1, true }, &speakers);
    listener->start();
    Collector recorded;
    auto recording = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest { {}, 48000, 1, false }, &recorded);
    recording->start();
    ASSERT_TRUE(waitUntil([&] { return !recorded.buffers().isEmpty() && !speakers.buffers().isEmpty(); }));

    // The app plays 440 Hz on and on; another program plays 660 Hz for a second.
    auto playback = Audio::makePulseSoundPlayback(Audio::SoundPlaybackRequest { 48000, 1, "Test" });
    ASSERT_TRUE(playback->start()) << playback->error().toStdString();
    std::thread writer([&] {
        std::vector<float> piece(960);
        for (qint64 frame = 0;; frame += 960) {
            for (int i = 0; i < 960; ++i)
                piece[size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 440 * double(frame + i) / 48000));
            if (!playback->write(piece.data(), 960))
                break;
        }
    });
    auto joined = qScopeGuard([&] {
        playback->stop();
        writer.join();
    });
    QProcess other;
    play(other, "vantorelle_speakers", 1.0, 660);
    ASSERT_TRUE(waitUntil([&] { return recorded.loudFrames() > 36000 && playback->playedSeconds() > 1.0; }))
        << recorded.failures().join(", ").toStdString();
    recording->stop();
    EXPECT_GT(level(recorded, 660) - level(recorded, 440), 40);

    // Once the recording ends, the app is heard again.
    other.waitForFinished();
    const qint64 before = speakers.loudFrames();
    EXPECT_TRUE(waitUntil([&] { return speakers.loudFrames() - before > 24000; })) << "the app stayed silent";
    listener->stop();
}

TEST(PulseSoundPlayback, WithoutASoundServerItDoesNotStartAndTakesNothing)
{
    auto playback = Audio::makePulseSoundPlayback({}, "unix:" + TestEnvironment::root() + "/no-server");
    EXPECT_FALSE(playback->start());
    EXPECT_FALSE(playback->error().isEmpty());
    const float silence[2] = {};
    EXPECT_FALSE(playback->write(silence, 1));
    // Its clock starts from nothing; a busy server may already have played its first frames.
    EXPECT_GE(playback->playedSeconds(), 0);
    EXPECT_LT(playback->playedSeconds(), 0.1);
}
