// When a recording begins, with the engine's real recorder on the session's X server: how long after its start the
// first frame came, and that the first picture of the video is the screen as it was at that moment.
#include "../RecordingFakes.h"

#include "FFprobe.h"
#include "PlainWindow.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace {

/// The mean of the top-left eighth of a grey picture: the recorded area's corner, away from the countdown in its
/// middle.
double cornerBrightness(const QByteArray& picture, int width, int height)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 4; ++x, ++count)
            sum += uchar(picture.at(y * width + x));
    return count ? sum / count : -1;
}

} // namespace

TEST(RecordingStartSession, TheFirstFrameComesRightAfterTheStartAndShowsTheScreenOfThatMoment)
{
    using Clock = std::chrono::steady_clock;
    for (const RecordingCountdown countdown : { RecordingCountdown::none, RecordingCountdown::threeSeconds }) {
        SCOPED_TRACE(testing::Message() << "countdown " << countdown.rawValue());
        RecordingFlow flow(RecordingFlow::Parts { {}, true });
        flow.setCountdown(countdown);
        // The overlay's area, covered by a window of ours: light at the start; with a countdown, dark until the
        // recording is on its way.
        const bool countsDown = countdown != RecordingCountdown::none;
        PlainWindow window(countsDown ? QColor(20, 20, 20) : QColor(235, 235, 235), QRect(80, 180, 680, 400));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        Gate selection;
        flow.overlays.gate = &selection;
        std::optional<Clock::time_point> recording;
        QObject::connect(flow.coordinator.get(), &RecordingCoordinator::stateChanged, [&](State state) {
            if (state == State::recording && !recording)
                recording = Clock::now();
        });
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        ASSERT_TRUE(flow.runUntil([&] { return !flow.overlays.records.isEmpty(); }));

        // Return on the live overlay.
        const Clock::time_point returned = Clock::now();
        selection.open();
        if (countsDown) {
            // The stream runs while the countdown does, and its frames of the dark screen reach the recorder (its
            // first one may wait up to a second for the window list): what the screen shows when the countdown
            // ends is the first picture.
            ASSERT_TRUE(flow.runUntil([&] { return !flow.lines().filter("Recording: stream started").isEmpty(); }))
                << flow.lines().join('\n').toStdString();
            ASSERT_TRUE(flow.runUntil([&] {
                CountdownPanel* panel = flow.coordinator->countdown();
                return !panel || panel->model().remaining() == 1;
            }));
            ASSERT_EQ(flow.coordinator->state(), State::countingDown);
            window.paintIn(QColor(235, 235, 235));
        }
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::recording; }))
            << flow.lines().join('\n').toStdString();
        ASSERT_TRUE(recording);
        if (!countsDown) {
            // Measured, not bounded: the machine's load decides it (the benchmark holds the goal).
            const auto firstFrame = std::chrono::duration_cast<std::chrono::milliseconds>(*recording - returned);
            RecordProperty("first_frame_ms", int(firstFrame.count()));
            std::printf("first frame %lld ms after the start\n", static_cast<long long>(firstFrame.count()));
        }
        flow.run(1s);
        flow.coordinator->stop(QStringLiteral("the test"));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }, 30s));
        EXPECT_TRUE(flow.alerts.shown.isEmpty()) << flow.alerts.shown.join(", ").toStdString();

        ASSERT_EQ(flow.captureFiles().size(), 1);
        const QString video = flow.captures + "/" + flow.captureFiles().first();
        const auto streams = FFprobe::streams(video);
        ASSERT_EQ(streams.size(), 1);
        ASSERT_FALSE(streams[0].packets.isEmpty());
        EXPECT_EQ(streams[0].packets.first().time, 0.0);
        const QList<QByteArray> pictures = FFprobe::pictures(video, 32, 24);
        ASSERT_FALSE(pictures.isEmpty());
        EXPECT_GT(cornerBrightness(pictures.first(), 32, 24), 200) << "the first picture is of the screen before the start";
    }
}
