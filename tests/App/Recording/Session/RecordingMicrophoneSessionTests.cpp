// The recorded microphone unloaded from the session's PulseAudio server while recording, with the engine's real
// recorder on the session's X server: the recording goes on, the disconnection is logged with the time it
// happened, the notice after the stop says the microphone stopped, and the video's voice track is silent from the
// unload on.
#include "../RecordingFakes.h"

#include "FFprobe.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/SoundCapture.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// An 880 Hz tone played into the sink whose monitor the test microphone hears, for `seconds`.
struct Tone {
    explicit Tone(double seconds)
    {
        QByteArray samples(qsizetype(seconds * 48000) * 4, '\0');
        auto* values = reinterpret_cast<float*>(samples.data());
        for (qsizetype i = 0; i < samples.size() / 4; ++i)
            values[i] = 0.4f * float(std::sin(2 * M_PI * 880 * double(i) / 48000));
        player.start("pacat", { "--playback", "--device=vantorelle_voice", "--format=float32le", "--rate=48000",
                                  "--channels=1" });
        player.waitForStarted();
        player.write(samples);
    }
    ~Tone()
    {
        player.kill();
        player.waitForFinished(3000);
    }
    QProcess player;
};

/// Waits until the test microphone hears the tone: a player buffers a while before it plays.
bool heard()
{
    struct Listener final : Audio::SoundCaptureOutput {
        std::atomic<bool> loud = false;
        void soundCaptured(const Media::SampleBuffer& buffer) override
        {
            const auto* values = reinterpret_cast<const float*>(buffer.buffers.first().data.constData());
            for (qint64 i = 0; i < buffer.sampleCount; ++i)
                loud = loud || std::fabs(values[i]) > 0.1f;
        }
        void soundCaptureFailed(const QString&) override { }
    } listener;
    auto capture = Audio::makePulseSoundCapture({ "vantorelle_test_mic", 48000, 1, true }, &listener);
    capture->start();
    const bool loud = TestEnvironment::waitUntil([&] { return listener.loud.load(); });
    capture->stop();
    return loud;
}

/// The loudest sample of `samples` between `from` and `to` seconds.
float peak(const QList<float>& samples, double from, double to)
{
    float loudest = 0;
    for (qsizetype i = qsizetype(from * 48000); i < std::min(samples.size(), qsizetype(to * 48000)); ++i)
        loudest = std::max(loudest, std::fabs(samples[i]));
    return loudest;
}

double secondsIn(const QString& line, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

/// The recorded time of the flow so far, in seconds.
double elapsed(const RecordingFlow& flow)
{
    return std::chrono::duration<double>(flow.coordinator->elapsed()).count();
}

} // namespace

TEST(RecordingMicrophoneSession, TheRecordedMicrophoneUnloadedMidRecordingIsLoggedNoticedAndSilentInTheVideoFromThere)
{
    const QString module = pactl({ "load-module", "module-remap-source", "source_name=vantorelle_test_mic",
        "master=vantorelle_voice.monitor", "source_properties=device.description=TestMic" });
    ASSERT_FALSE(module.isEmpty()) << "no test microphone";
    Tone tone(60);
    ASSERT_TRUE(heard()) << "the test microphone hears no tone";
    auto sound = std::make_shared<Audio::PulseAudioDevices>();
    RecordingFlow flow(RecordingFlow::Parts { sound, true });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return flow.microphones.contains("vantorelle_test_mic"); }));
    flow.setCountdown(RecordingCountdown::none);
    flow.recordingPreferences.modify(
        [](RecordingPreferences& p) { p.microphone = MicrophoneChoice { "vantorelle_test_mic", "TestMic" }; });
    flow.startRecording();
    ASSERT_EQ(flow.coordinator->state(), State::recording) << flow.lines().join('\n').toStdString();
    EXPECT_EQ(flow.script.requests.last().microphoneID, QStringLiteral("vantorelle_test_mic"));
    // A new stream hears nothing for a while: the null sink behind the test microphone renders up to two seconds
    // ahead, and a stream that starts listening to its monitor gets none of what was rendered before it came. The
    // voice is there once the recording has taken in the microphone's sound, which its arrival line tells.
    ASSERT_TRUE(flow.runUntil([&] { return !flow.lines().filter("Recording: microphone sound arrives").isEmpty(); }, 30s))
        << "no sound from the microphone reached the recording\n" << flow.lines().join('\n').toStdString();
    flow.run(1500ms);

    // The line names the recorded time at which the list of microphones lost it.
    const double beforeUnload = elapsed(flow);
    pactl({ "unload-module", module });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !flow.lines().filter("disconnected").isEmpty(); }));
    const double noticed = elapsed(flow);
    const QString disconnectedLine = flow.lines().filter("disconnected").first();
    const double unloaded = secondsIn(disconnectedLine, "^Recording: the microphone was disconnected after (\\d+\\.\\d) s$");
    EXPECT_GE(unloaded, beforeUnload - 0.05) << disconnectedLine.toStdString();
    EXPECT_LE(unloaded, noticed + 0.05) << disconnectedLine.toStdString();
    EXPECT_EQ(flow.coordinator->state(), State::recording);

    // More than the 2 s the notice allows without voice, then the stop.
    flow.run(3000ms);
    const double stopped = elapsed(flow);
    flow.coordinator->stop(QStringLiteral("the test"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }, 30s));
    const QStringList silent = flow.lines().filter("the microphone sent nothing after");
    ASSERT_EQ(silent.size(), 1) << flow.lines().join('\n').toStdString();
    const double lastSound = secondsIn(silent.first(), "sent nothing after (\\d+\\.\\d) s of");
    ASSERT_EQ(flow.preview.notices.size(), 1);
    EXPECT_EQ(flow.preview.notices.first().notice.title, QStringLiteral("The microphone stopped"));
    EXPECT_TRUE(flow.alerts.shown.isEmpty()) << flow.alerts.shown.join(", ").toStdString();
    EXPECT_EQ(flow.lines().filter("lost 0 ms").size(), 1) << flow.lines().join('\n').toStdString();

    // The video goes on to the stop; its voice track (the first sound track) holds the tone without a hole from
    // its first sound to its end, which is the sound named by the line, and nothing after the unload.
    ASSERT_EQ(flow.captureFiles().size(), 1);
    const QString video = flow.captures + "/" + flow.captureFiles().first();
    const auto streams = FFprobe::streams(video);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_NEAR(streams[0].end(), stopped, 0.5);
    const QList<float> voice = FFprobe::sound(video, 0);
    const double length = double(voice.size()) / 48000;
    EXPECT_NEAR(lastSound, length, 0.1);
    EXPECT_LT(length, streams[0].end());
    double firstSound = -1;
    for (double t = 0; t + 0.1 <= length && firstSound < 0; t += 0.05)
        if (peak(voice, t, t + 0.05) > 0.2)
            firstSound = t;
    ASSERT_GE(firstSound, 0) << "no voice";
    int windows = 0, toned = 0;
    for (double t = firstSound + 0.05; t + 0.1 <= length; t += 0.1, ++windows)
        toned += peak(voice, t, t + 0.1) > 0.2;
    EXPECT_EQ(toned, windows) << "holes in the voice";
    EXPECT_LE(length, unloaded + 0.1) << "sound after the unload";
    EXPECT_LT(peak(voice, unloaded + 0.1, length), 0.001) << "sound after the unload";
    // The sound server drops what it still holds for a stream whose source goes away, and the capture never sees
    // it: the voice ends that delay before the unload (on a busy machine, most of a second).
    EXPECT_GT(length, unloaded - 1.5);
}
