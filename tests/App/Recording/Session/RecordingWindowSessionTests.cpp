// A picked window is recorded as the zone it covered when it was picked, with the engine's real recorder on the
// session's X server: closing the window while recording neither stops nor interrupts the recording, and from then
// on the video shows what lies in that zone.
#include "../RecordingFakes.h"

#include "FFprobe.h"
#include "PlainWindow.h"
#include "support/X11Desktop.h"

#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool shown(QWidget& window)
{
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
}

/// The mean of a grey picture.
double brightness(const QByteArray& picture)
{
    double sum = 0;
    for (const char value : picture)
        sum += uchar(value);
    return picture.isEmpty() ? -1 : sum / double(picture.size());
}

} // namespace

TEST(RecordingWindowSession, APickedWindowClosedWhileRecordingLeavesTheRecordingOnItsZone)
{
    RecordingFlow flow(RecordingFlow::Parts { {}, true });
    flow.setCountdown(RecordingCountdown::none);
    // A dark window, and over it a light one that is picked.
    PlainWindow below(QColor(20, 20, 20), QRect(500, 300, 520, 440));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown(below); }));
    auto picked = std::make_unique<PlainWindow>(QColor(240, 240, 240), QRect(600, 400, 320, 240));
    // Where the window manager has put it, as Qt has heard: the zone is read from Qt below.
    X11Desktop::Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown(*picked) && display.isSettledWhereQtPlacesIt(*picked); }));
    OnScreenWindow window;
    window.id = quint32(picked->winId());
    window.frame = QRectF(QRect(picked->mapToGlobal(QPoint(0, 0)), picked->size()));
    flow.overlays.choice = SelectionOverlay::Choice::ofWindow(window);

    flow.startRecording();
    ASSERT_EQ(flow.coordinator->state(), State::recording) << flow.lines().join('\n').toStdString();
    EXPECT_EQ(flow.lines().filter(QStringLiteral("Recording: the zone of window %1, 320×240 px at").arg(window.id)).size(), 1)
        << flow.lines().join('\n').toStdString();
    flow.run(1500ms);

    // The window goes away for good; the recording goes on over its zone.
    picked.reset();
    flow.run(1500ms);
    EXPECT_EQ(flow.coordinator->state(), State::recording);
    const double stopped = std::chrono::duration<double>(flow.coordinator->elapsed()).count();
    flow.coordinator->stop(QStringLiteral("the test"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }, 30s));
    EXPECT_TRUE(flow.alerts.shown.isEmpty()) << flow.alerts.shown.join(", ").toStdString();
    EXPECT_EQ(flow.lines().filter("Recording: stopped by the test after").size(), 1) << flow.lines().join('\n').toStdString();
    EXPECT_TRUE(flow.preview.notices.isEmpty());

    ASSERT_EQ(flow.captureFiles().size(), 1);
    const QString video = flow.captures + "/" + flow.captureFiles().first();
    const auto streams = FFprobe::streams(video);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(QSize(streams[0].width, streams[0].height), QSize(320, 240));
    EXPECT_NEAR(streams[0].end(), stopped, 0.5);
    const QList<QByteArray> pictures = FFprobe::pictures(video, 32, 24);
    ASSERT_GE(pictures.size(), 2);
    EXPECT_GT(brightness(pictures.first()), 200) << "the picked window is not in the first picture";
    EXPECT_LT(brightness(pictures.last()), 50) << "the last picture is not of what lay below the window";
}
