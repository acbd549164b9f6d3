// The recorded microphone unloaded from the session's PulseAudio server while recording: the recording goes on
// and the disconnection is logged with the time it happened.
#include "../RecordingFakes.h"

#include "Platform/Audio/PulseAudioDevices.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(RecordingMicrophoneSession, TheRecordedMicrophoneUnloadedMidRecordingIsLoggedAndTheRecordingGoesOn)
{
    const QString module = pactl({ "load-module", "module-remap-source", "source_name=vantorelle_test_mic",
        "master=vantorelle_voice.monitor", "source_properties=device.description=TestMic" });
    ASSERT_FALSE(module.isEmpty()) << "no test microphone";
    auto sound = std::make_shared<Audio::PulseAudioDevices>();
    RecordingFlow flow(sound);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return flow.microphones.contains("vantorelle_test_mic"); }));
    flow.setCountdown(RecordingCountdown::none);
    flow.recordingPreferences.modify(
        [](RecordingPreferences& p) { p.microphone = MicrophoneChoice { "vantorelle_test_mic", "TestMic" }; });
    flow.startRecording();
    ASSERT_EQ(flow.coordinator->state(), State::recording);
    EXPECT_EQ(flow.script.requests.last().microphoneID, QStringLiteral("vantorelle_test_mic"));
    flow.run(1500ms);

    pactl({ "unload-module", module });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !flow.lines().filter("disconnected").isEmpty(); }));
    EXPECT_EQ(flow.lines().filter("disconnected"),
        QStringList { QStringLiteral("Recording: the microphone was disconnected after 1.5 s") });
    EXPECT_EQ(flow.coordinator->state(), State::recording);
}
