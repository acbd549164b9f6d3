/*
 * Runs whole scrolling captures through the real coordinator, with the screen stream, pointer,
 * overlays, preview, alerts and clock replaced by fakes. ScrollingFlow wires these together: a
 * start takes its area from the fake overlays and has FakeScrolling make the capture, which leaves
 * the fake stream in the test's hands. A test then feeds rows of a synthetic page as frames, moves
 * the clock and checks the state, the bar, the log lines and the delivered image. Capturing begins
 * once the first frame is in, or after 10 s without one, so the order of frames and clock steps
 * matters.
 */
#include "App/Scrolling/ScrollingCoordinator.h"

#include "App/Common/ScreenActivity.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Recording/RecordingStatusItem.h"
#include "App/Scrolling/ScrollingCapturing.h"
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/Log.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Screen/FakeScreenStream.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/Workspace/Workspace.h"
#include "ScrollingFakes.h"
#include "SyntheticPages.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QThreadPool>

using namespace std::chrono_literals;
using State = ScrollingCoordinator::State;
using Status = ScrollingBarPanel::Status;

namespace {

// Made once and shared by the tests, which only read it. It has 1200 rows and a frame shows 200 of
// them, so 1000 is the last row a frame can start at.
const PixelFrame& page()
{
    static const PixelFrame page = Synthetic::textPage(320, 1200, 5);
    return page;
}

/// Captures of display 7 on a fake stream that the test feeds, and the fake desktop for Scroll for Me.
class FakeScrolling final : public ScrollingCapturing {
public:
    // Takes the flow's stream pointer by reference, because makeCapture writes each new fake into
    // it. Both references must stay valid as long as this object does.
    FakeScrolling(std::shared_ptr<Screen::FakeScreenStream>& stream, FakeScrollInput& input, qint32 ownProcessID)
        : m_stream(stream)
        , m_input(input)
        , m_ownProcessID(ownProcessID)
    {
    }

    std::unique_ptr<ScrollingCapture> makeCapture(const ScrollingArea& area) override
    {
        ScrollingCapture::Services services;
        // The lambda captures nothing, so the coroutine does not depend on the lambda object still
        // being there when it runs on.
        services.shareableContent = []() -> QCoro::Task<Screen::ShareableContent> {
            Screen::ShareableContent content;
            content.displays = { Screen::Monitor { 7, QRect(0, 0, 1920, 1080), true, QStringLiteral("A") } };
            co_return content;
        };
        // Replaces the flow's stream, so a test finds the newest one there. The lambda keeps
        // `this`, so this object must outlive the captures it makes.
        services.makeStream = [this](const Screen::ContentFilter& filter,
                                  const Screen::StreamConfiguration& configuration, Screen::ScreenStreamOutput* output) {
            m_stream = std::make_shared<Screen::FakeScreenStream>(filter, configuration, output);
            return Screen::FakeScreenStream::handing(m_stream);
        };
        return std::make_unique<ScrollingCapture>(area, 30000, 120, QSet<quint32>(), m_ownProcessID, services);
    }
    AutoScrollInput& input() override { return m_input; }

private:
    std::shared_ptr<Screen::FakeScreenStream>& m_stream;
    FakeScrollInput& m_input;
    qint32 m_ownProcessID;
};

/// One display 7 of 1920 × 1080 points at scale 1; the user picks a 320 × 200 area at (100, 100).
struct ScrollingFlow {
    // Members are initialised in the order they are declared, so this comes first: the test
    // environment is isolated before `defaults` below asks for its root folder.
    bool isolated = (TestEnvironment::isolate(), true);
    SystemLog::ScopedCapture logs;
    Async::FakeClock clock;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard };
    // Everything is granted from the start, so a test only has to take away the permission it is
    // about.
    std::shared_ptr<FakePermissionProvider> permissionProvider = [] {
        auto provider = std::make_shared<FakePermissionProvider>();
        provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        provider->setStatus(Permission::accessibility, PermissionStatus::granted);
        return provider;
    }();
    PermissionsModel permissions { permissionProvider };
    Defaults::UserDefaults defaults { TestEnvironment::root() + QStringLiteral("/defaults"), QStringLiteral("test") };
    CapturePreferencesStore capturePreferences { defaults };
    FakeOverlays overlays;
    FakePreview preview;
    Workspace::FakeWorkspace applications;
    FakeAlerts alerts;
    FakeScreens screens;
    std::shared_ptr<FakeScrollInput> input = std::make_shared<FakeScrollInput>();
    // The capture lets go of its stream once stopped; the flow keeps the fake behind it.
    std::shared_ptr<Screen::FakeScreenStream> stream;
    // Keeps references to `stream` and to what `input` points at, so it has to come after both.
    FakeScrolling scrolling { stream, *input, applications.ownPID };
    QList<std::tuple<QImage, quint32, double>> delivered;
    // While null, images are delivered at once. A test sets it to hold a delivery back, and with
    // it the end of the capture.
    Gate* deliveryGate = nullptr;
    // Counts the frames shown, so that each call of frameAt gets a new number even when the page
    // row stays the same.
    int frameIndex = 0;
    ScreenActivity activity;
    // Declared last, so it is destroyed first, while the clock, the fakes and the stores it was
    // given still exist.
    std::unique_ptr<ScrollingCoordinator> coordinator;

    ScrollingFlow()
    {
        ScrollingCoordinator::Environment environment { screens, scrolling };
        environment.overlays = &overlays;
        environment.preview = &preview;
        environment.applications = &applications;
        environment.clock = &clock;
        environment.panelDisplays = [] { return QList<QRectF> { QRectF(0, 0, 1920, 1080) }; };
        // Passes `this` on as an argument of a static coroutine. Arguments are copied into the
        // coroutine's own frame, while a lambda's captures would go away with the lambda.
        environment.deliverImage = [this](QImage image, quint32 display, double scale) {
            return deliver(this, std::move(image), display, scale);
        };
        environment.showAlert = [this](QString headline, QString detail) { return alerts.showWarning(headline, detail); };
        coordinator = std::make_unique<ScrollingCoordinator>(
            capturePreferences, permissions, diagnostics, activity, std::move(environment));
        // What the fake overlays answer as the user's choice. The area reaches from x 100 to 420
        // and from y 100 to 300.
        overlays.choice = SelectionOverlay::Choice::ofArea({ 7, QRectF(100, 100, 320, 200), QRectF(100, 100, 320, 200) });
    }

    // Ends a capture that a test left running, then moves the clock until the coordinator is idle,
    // so that its pending work does not outlive the members it uses. In states other than
    // capturing it cancels nothing and waits for at most 60 s of fake time.
    ~ScrollingFlow()
    {
        if (coordinator->state() == State::capturing)
            Async::waitFor(coordinator->cancel(QStringLiteral("the test")));
        runUntil([this] { return coordinator->state() == State::idle; });
    }

    static QCoro::Task<> deliver(ScrollingFlow* flow, QImage image, quint32 display, double scale)
    {
        // The image waits here until the test opens the gate. As it is recorded after that,
        // `delivered` stays empty meanwhile.
        if (flow->deliveryGate) {
            auto waiting = flow->deliveryGate->wait();
            co_await waiting;
        }
        flow->delivered.append({ image, display, scale });
    }

    // Gives false when the limit passes first. The condition is checked both before and after
    // settling, so a result that is already on its way is seen without moving the clock.
    bool runUntil(const std::function<bool()>& condition, Async::Duration limit = 60s)
    {
        return runClock(clock, condition, limit, [this] { settle(); });
    }
    // Lets the whole duration pass, as the condition never holds. The clock moves in 5 ms steps,
    // so multiples of 5 are hit exactly and others overshoot to the next step. With a duration of
    // zero, events and work are still handled once.
    void run(Async::Duration duration) { runClock(clock, [] { return false; }, duration, [this] { settle(); }); }
    /// Waits for the stream's start and stop on the worker pool and for the frames handed to the capture's queues.
    void settle()
    {
        // The pool comes first: a stream start that is still under way there must be over before
        // the queues are drained.
        QThreadPool::globalInstance()->waitForDone();
        // Outside a capture there is no session, and so nothing to drain.
        if (coordinator->session())
            coordinator->session()->processor().drainNow();
    }

    /// Starts a capture whose stream's first frame shows page row `firstRow` (none: no frame comes).
    void startCapture(std::optional<int> firstRow = 0)
    {
        coordinator->start();
        if (firstRow) {
            // A start can also be refused or fail. Waiting for idle as well keeps this from
            // running to the limit, and then no frame is shown.
            runUntil([this] { return streaming() || coordinator->state() == State::idle; });
            if (streaming())
                show(*firstRow);
        }
        // Without a first frame this takes 10 s of fake time, after which the coordinator starts
        // capturing anyway.
        runUntil([this] { return coordinator->state() == State::capturing || coordinator->state() == State::idle; });
    }
    bool streaming() const { return coordinator->session() && coordinator->session()->isStreaming(); }
    /// The stream shows page rows pageRow..<pageRow + 200; returns once the frame was matched.
    void show(int pageRow)
    {
        // Needs a running stream and its session, as both are used below without a check.
        const PixelFrame frame = Synthetic::frameAt(page(), pageRow, {}, frameIndex++);
        Screen::ScreenSample sample;
        sample.frame = Screen::ScreenFrame { frame.bytes(), frame.bytesPerRow(), frame.width(), frame.height(),
            Screen::ScreenFrame::PixelFormat::bgra32 };
        stream->output->streamDidOutputScreen(sample);
        // Matching happens on the processor's queue, and its result comes back through the event
        // loop. Both lines are needed: after the first alone, the coordinator would not yet know
        // about the frame.
        coordinator->session()->processor().drainNow();
        QCoreApplication::processEvents();
    }
    // Keeps just the lines of this feature from the app's log, so that tests can compare whole
    // lists without other lines getting in between.
    QStringList lines() const
    {
        QStringList result;
        for (const QString& line : const_cast<ScrollingFlow*>(this)->logs.sink().messages(QStringLiteral("app")))
            if (line.startsWith(QStringLiteral("Scrolling capture")))
                result.append(line);
        return result;
    }
    // The prefix is escaped, as texts such as \"(displayUnavailable)\" would otherwise be read as
    // a pattern, and anchored, so that a match further into a line does not count.
    QStringList linesStartingWith(const QString& prefix) const { return lines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix))); }
};

// Makes a progress report without any frame, for tests that set the numbers and times themselves.
// A count above zero stands for a frame that was rejected for want of a match, zero for one that
// added 10 rows.
ScrollingCapture::Progress report(int unmatchedInARow, int accepted, int height = 400)
{
    ScrollingCapture::Progress progress;
    progress.unmatchedInARow = unmatchedInARow;
    progress.accepted = accepted;
    progress.height = height;
    progress.outcome = unmatchedInARow > 0 ? ScrollingSession::Outcome::rejected(OffsetRejection::noMatch)
                                           : ScrollingSession::Outcome::appended(10);
    if (unmatchedInARow > 0)
        progress.lastRejection = QStringLiteral("noMatch");
    return progress;
}

} // namespace

TEST(ScrollingCoordinator, StartsOnlyWhenNothingElseCaptures)
{
    ScrollingFlow flow;
    // Each activity ends before the next begins, so the start is refused because of that one
    // alone. The checks after the loop cover both.
    for (const auto other : { ScreenActivity::Flow::recording, ScreenActivity::Flow::capturing }) {
        flow.activity.begin(other);
        flow.coordinator->start();
        flow.activity.end(other);
    }
    EXPECT_EQ(flow.coordinator->state(), State::idle);
    EXPECT_TRUE(flow.lines().isEmpty());
    EXPECT_TRUE(flow.overlays.records.isEmpty());

    flow.permissionProvider->setStatus(Permission::screenRecording, PermissionStatus::denied);
    flow.coordinator->start();
    // The request for permission comes after start() has returned, so the clock and the event loop
    // have to run for it.
    flow.runUntil([&] { return flow.screens.permissionRequests > 0; });
    EXPECT_EQ(flow.screens.permissionRequests, 1);
    EXPECT_EQ(flow.coordinator->state(), State::idle);
    EXPECT_TRUE(flow.overlays.records.isEmpty());
}

TEST(ScrollingCoordinator, CapturesTheChosenAreaAndDeliversTheStitchedImage)
{
    ScrollingFlow flow;
    flow.startCapture();
    ASSERT_EQ(flow.coordinator->state(), State::capturing);
    EXPECT_TRUE(flow.activity.isRunning(ScreenActivity::Flow::scrolling));
    EXPECT_EQ(flow.overlays.labels, QStringList { QStringLiteral("Select the area that scrolls, or a window") });
    EXPECT_EQ(flow.stream->configuration.sourceRect, QRectF(100, 100, 320, 200));
    ASSERT_NE(flow.coordinator->bar(), nullptr);
    ASSERT_NE(flow.coordinator->preview(), nullptr);
    ASSERT_NE(flow.coordinator->frame(), nullptr);
    EXPECT_EQ(flow.coordinator->bar()->text(), QStringLiteral("Scroll down"));
    // The last frame shows the rows from 200 up to 400. With the first frame from row 0, the
    // stitched image is 400 rows high.
    for (int row : { 60, 130, 200 })
        flow.show(row);
    EXPECT_EQ(flow.coordinator->bar()->height(), 400);
    EXPECT_TRUE(flow.coordinator->preview()->image().has_value());
    // This is the \"after 1.0 s\" in the finishing line below: the frames above were shown without
    // moving the clock.
    flow.run(1s);
    flow.coordinator->finish(QStringLiteral("Done"));
    // A second Done while the first is at work must change nothing: one image and one finishing
    // line are expected below.
    flow.coordinator->finish(QStringLiteral("Done"));
    // The bar and the status item go away within finish() itself, before the image has been
    // delivered.
    EXPECT_EQ(flow.coordinator->bar(), nullptr);
    EXPECT_EQ(flow.coordinator->statusItem(), nullptr);
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    ASSERT_EQ(flow.delivered.size(), 1);
    const QImage image = std::get<0>(flow.delivered[0]);
    EXPECT_EQ(image.size(), QSize(320, 400));
    EXPECT_EQ(std::get<1>(flow.delivered[0]), 7u);
    const QStringList lines = flow.lines();
    EXPECT_EQ(lines.mid(0, 4),
        (QStringList { QStringLiteral("Scrolling capture: live selection on 1 display(s), 0 window(s) to pick"),
            QStringLiteral("Scrolling capture: selection closed, selected"),
            QStringLiteral("Scrolling capture: an area, 320×200 px at (100.0, 100.0) of display 7"),
            QStringLiteral("Scrolling capture: stream started for display 7, 320×200 px at (100.0, 100.0), "
                           "Vantorelle left out true, 0 own window(s) kept") }));
    const QStringList finished = flow.linesStartingWith(QStringLiteral("Scrolling capture: finished by "));
    ASSERT_EQ(finished.size(), 1);
    // Four frames, but three stitched: the first only begins the image. The comparison ends at
    // \"match \" because the times after it are measured and differ from run to run.
    EXPECT_TRUE(finished[0].startsWith(QStringLiteral(
        "Scrolling capture: finished by Done after 1.0 s, 320×400 px; 4 frame(s), 3 stitched, 0 unmatched (0 ambiguous, "
        "0 no match), 0 scrolled back, lost 0 time(s), bars 0/0 px, columns 0–320 of 320, match ")))
        << finished[0].toStdString();
}

TEST(ScrollingCoordinator, StartsOnlyOnceItsFirstFrameIsIn)
{
    // Stops short of what startCapture does: the stream runs, but no frame has been shown.
    const auto waitingForTheFrame = [](ScrollingFlow& flow) {
        flow.coordinator->start();
        return flow.runUntil([&] { return flow.streaming(); });
    };
    {
        // Until then the bar asks for no scrolling, and neither Scroll for Me nor Done can begin.
        ScrollingFlow flow;
        ASSERT_TRUE(waitingForTheFrame(flow));
        // Well below the 10 s after which a capture starts without its first frame, so the state
        // must not have changed.
        flow.run(2s);
        EXPECT_EQ(flow.coordinator->state(), State::selecting);
        ASSERT_NE(flow.coordinator->bar(), nullptr);
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::starting));
        EXPECT_EQ(flow.coordinator->bar()->text(), QStringLiteral("Getting ready…"));
        EXPECT_TRUE(flow.coordinator->bar()->autoScrollButton()->isHidden());
        EXPECT_TRUE(flow.coordinator->bar()->doneButton()->isHidden());
        // Neither call may do anything yet. They are made directly, as the buttons for them are
        // hidden at this point.
        flow.coordinator->startAutoScroll();
        flow.coordinator->finish(QStringLiteral("Done"));
        EXPECT_EQ(flow.coordinator->autoScroll(), nullptr);
        EXPECT_EQ(flow.coordinator->state(), State::selecting);
        EXPECT_TRUE(flow.linesStartingWith(QStringLiteral("Scrolling capture: started")).isEmpty());
        flow.show(0);
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::capturing; }));
        EXPECT_EQ(flow.coordinator->bar()->text(), QStringLiteral("Scroll down"));
        EXPECT_FALSE(flow.coordinator->bar()->autoScrollButton()->isHidden());
        EXPECT_FALSE(flow.coordinator->bar()->doneButton()->isHidden());
        EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: started")).size(), 1);
    }
    {
        // Cancel meanwhile ends it and keeps nothing, without an alert.
        ScrollingFlow flow;
        ASSERT_TRUE(waitingForTheFrame(flow));
        flow.coordinator->bar()->cancelButton()->click();
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        EXPECT_TRUE(flow.stream->stopped);
        EXPECT_EQ(flow.coordinator->bar(), nullptr);
        EXPECT_TRUE(flow.alerts.shown.isEmpty());
        EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: cancelled")),
            QStringList { QStringLiteral("Scrolling capture: cancelled by Cancel before its first frame; nothing kept") });
    }
    {
        // So does quitting, without waiting for the frame.
        ScrollingFlow flow;
        ASSERT_TRUE(waitingForTheFrame(flow));
        // The clock is not moved afterwards: once this task is done, the coordinator has to be
        // idle and the stream stopped.
        Async::waitFor(flow.coordinator->prepareForQuit());
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        EXPECT_TRUE(flow.stream->stopped);
    }
    {
        // The stream stops before its first frame: the start fails with the stream's reason.
        ScrollingFlow flow;
        ASSERT_TRUE(waitingForTheFrame(flow));
        // Called on the output just as the stream would do it, to report that it ended by itself.
        flow.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        EXPECT_TRUE(flow.delivered.isEmpty());
        EXPECT_EQ(flow.coordinator->bar(), nullptr);
        EXPECT_EQ(flow.alerts.shown, (QList<std::pair<QString, QString>> {
            { QStringLiteral("Couldn't make the scrolling capture"), QStringLiteral("The display isn't available any more.") } }));
    }
    {
        // It stops right after the first frame, before the capture could start: that frame is kept.
        ScrollingFlow flow;
        ASSERT_TRUE(waitingForTheFrame(flow));
        flow.show(0);
        flow.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
        QCoreApplication::processEvents();
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        ASSERT_EQ(flow.delivered.size(), 1);
        // The height of the single frame that came, as nothing was scrolled.
        EXPECT_EQ(std::get<0>(flow.delivered[0]).height(), 200);
        EXPECT_TRUE(flow.alerts.shown.isEmpty());
        const QStringList finished = flow.linesStartingWith(QStringLiteral("Scrolling capture: finished by "));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0].startsWith(QStringLiteral("Scrolling capture: finished by an interruption (displayUnavailable) after ")));
    }
}

// Needs no flow: the line is built from the numbers passed in. Between the two calls the bands and
// the arguments change, to show which parts are optional.
TEST(ScrollingCoordinator, SummaryLines)
{
    ScrollingCapture::Summary summary;
    summary.frames = 40;
    summary.accepted = 30;
    summary.unmatched = 3;
    summary.ambiguous = 1;
    summary.noMatch = 2;
    summary.scrolledBack = 4;
    summary.columns = { 0, 1184 };
    // The match times are rounded to one decimal: 1.26 becomes 1.3 and 3.04 becomes 3.0.
    summary.meanMatchMilliseconds = 1.26;
    summary.longestMatchMilliseconds = 3.04;
    // With no bands set the line says \"bars none\", and with 0 steps it leaves out the part about
    // Scroll for Me. The 1 is the number of times lost, and 1200 the full width that the columns
    // are counted against.
    EXPECT_EQ(ScrollingCoordinator::summaryLine(QStringLiteral("Done"), QStringLiteral("12.3"), QSize(1184, 5230), summary, 1, 1200, 0),
        QStringLiteral("Scrolling capture: finished by Done after 12.3 s, 1184×5230 px; 40 frame(s), 30 stitched, 3 "
                       "unmatched (1 ambiguous, 2 no match), 4 scrolled back, lost 1 time(s), bars none, columns "
                       "0–1184 of 1200, match 1.3 ms (at most 3.0)"));
    // Now both optional parts appear: the bands as \"48/20 px\" and the 7 steps at the end.
    summary.bands = StaticBands { 48, 20 };
    EXPECT_EQ(ScrollingCoordinator::summaryLine(QStringLiteral("the end of the page"), QStringLiteral("0.0"), QSize(10, 20), summary, 0, 10, 7),
        QStringLiteral("Scrolling capture: finished by the end of the page after 0.0 s, 10×20 px; 40 frame(s), 30 "
                       "stitched, 3 unmatched (1 ambiguous, 2 no match), 4 scrolled back, lost 0 time(s), bars 48/20 "
                       "px, columns 0–1184 of 10, match 1.3 ms (at most 3.0), Scroll for "
                       "Me 7 step(s)"));
    // Without a start time there is nothing to subtract from, and the text is zero whatever the
    // time now.
    EXPECT_EQ(ScrollingCoordinator::elapsedText(std::nullopt, Async::Instant {}), QStringLiteral("0.0"));
}

TEST(ScrollingCoordinator, NothingStitchedShowsTheFailure)
{
    ScrollingFlow flow;
    flow.startCapture(std::nullopt);
    ASSERT_EQ(flow.coordinator->state(), State::capturing);
    EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: no first frame")),
        QStringList { QStringLiteral("Scrolling capture: no first frame after 10 s, starting without it") });
    flow.coordinator->finish(QStringLiteral("the shortcut"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    EXPECT_TRUE(flow.delivered.isEmpty());
    EXPECT_EQ(flow.alerts.shown, (QList<std::pair<QString, QString>> {
        { QStringLiteral("Couldn't make the scrolling capture"), QStringLiteral("Nothing came from the screen.") } }));
    // The time counts from when capturing began, so the 10 s spent waiting for a frame are not in
    // it.
    EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: finished by ")),
        QStringList { QStringLiteral("Scrolling capture: finished by the shortcut after 0.0 s, no image: noFrames") });
}

TEST(ScrollingCoordinator, AnInterruptionFinishesOnceWithWhatWasStitched)
{
    ScrollingFlow flow;
    flow.startCapture();
    flow.show(50);
    // The stream ends by itself with no one having asked for it; the coordinator must finish on
    // its own, without a call of finish().
    flow.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    ASSERT_EQ(flow.delivered.size(), 1);
    // The second frame starts at row 50 and is 200 rows high, so the image reaches row 250.
    EXPECT_EQ(std::get<0>(flow.delivered[0]).height(), 250);
    const QStringList finished = flow.linesStartingWith(QStringLiteral("Scrolling capture: finished by "));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0].startsWith(QStringLiteral("Scrolling capture: finished by an interruption (displayUnavailable) after ")));
}

TEST(ScrollingCoordinator, CancelAndQuit)
{
    {
        // Stop while finishing does nothing; the finishing capture is delivered.
        ScrollingFlow flow;
        Gate gate;
        // Holds the capture in its finishing state for as long as the test needs it there.
        flow.deliveryGate = &gate;
        flow.startCapture();
        flow.coordinator->finish(QStringLiteral("Done"));
        flow.coordinator->stop(QStringLiteral("the menu"));
        bool quit = false;
        // The pointers come in as parameters, which the coroutine copies. The flag it sets at the
        // end tells the test whether quitting is still waiting.
        auto quitting = [](ScrollingFlow* flow, bool* quit) -> QCoro::Task<> {
            auto preparing = flow->coordinator->prepareForQuit();
            co_await preparing;
            *quit = true;
        };
        Async::spawn(Log::app(), QStringLiteral("quit"), quitting(&flow, &quit));
        // Time enough for quitting to complete if it did not wait for the delivery, which the
        // closed gate still holds.
        flow.run(500ms);
        EXPECT_FALSE(quit);
        EXPECT_EQ(flow.coordinator->state(), State::finishing);
        gate.open();
        ASSERT_TRUE(flow.runUntil([&] { return quit; }));
        EXPECT_EQ(flow.delivered.size(), 1);
        EXPECT_TRUE(flow.linesStartingWith(QStringLiteral("Scrolling capture: cancelled")).isEmpty());
    }
    {
        // Quit while capturing throws the capture away.
        ScrollingFlow flow;
        flow.startCapture();
        flow.run(2s);
        // Unlike in the case above, no finish came before, so there is no image to wait for and
        // the capture is dropped.
        Async::waitFor(flow.coordinator->prepareForQuit());
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        EXPECT_TRUE(flow.delivered.isEmpty());
        EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: cancelled")),
            QStringList { QStringLiteral("Scrolling capture: cancelled by quitting after 2.0 s; nothing kept") });
        EXPECT_TRUE(flow.stream->stopped);
    }
    {
        // Cancel from the bar, and stop while selecting cancels the overlay.
        ScrollingFlow flow;
        Gate gate;
        // Keeps the selection open, so that stop() arrives while the user is still choosing.
        flow.overlays.gate = &gate;
        flow.coordinator->start();
        flow.runUntil([&] { return !flow.overlays.records.isEmpty(); });
        flow.coordinator->stop(QStringLiteral("the menu"));
        EXPECT_TRUE(flow.overlays.records[0]->cancelled);
        // The fake overlays record the cancelling but still answer with the choice set in the
        // flow. The same flow therefore goes on into a capture, which the bar's Cancel then ends.
        gate.open();
        flow.runUntil([&] { return flow.streaming(); });
        flow.show(0);
        flow.runUntil([&] { return flow.coordinator->state() == State::capturing; });
        flow.coordinator->bar()->cancelButton()->click();
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: cancelled")),
            QStringList { QStringLiteral("Scrolling capture: cancelled by Cancel after 0.0 s; nothing kept") });
    }
    {
        // Quit while Cancel stops the stream waits for the stream to have stopped.
        ScrollingFlow flow;
        flow.startCapture();
        flow.coordinator->bar()->cancelButton()->click();
        // The click changes the state at once, while the stream has yet to stop. Quitting now has
        // to wait for that and must not cancel, or log it, a second time.
        ASSERT_EQ(flow.coordinator->state(), State::finishing);
        Async::waitFor(flow.coordinator->prepareForQuit());
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        EXPECT_TRUE(flow.stream->stopped);
        EXPECT_EQ(flow.linesStartingWith(QStringLiteral("Scrolling capture: cancelled")),
            QStringList { QStringLiteral("Scrolling capture: cancelled by Cancel after 0.0 s; nothing kept") });
    }
}

TEST(ScrollingCoordinator, LostStuckAndFoundAgain)
{
    // Reports at clock times (ms from the start of the capture) and the bar's status after each.
    struct Beat {
        int ms;
        int unmatchedInARow;
        int accepted;
        Status shown;
    };
    // Losing the page takes three rejections in a row and half a second since the first of them:
    // in the second case the third comes at 200 ms, but the page is lost only at 500. It counts as
    // found once three more frames are accepted than when it was lost, so with 5 at the loss, 6
    // and 7 are not enough and 8 is.
    struct Case {
        const char* name;
        std::vector<Beat> beats;
        // Counts each loss, also one that comes while the status still shows recovered: the last
        // case has two.
        int timesLost;
        // Where this is empty, the lines are not compared.
        QStringList lines;
    };
    // In the third case the page is lost at 600 ms and stuck 4 s later, at 4600. The report at
    // 5100 accepts nothing new, so recovery waits for the eighth frame at 5300. That is 4700 ms
    // after the loss, as the log says, and following returns at 5300 + 1500 = 6800.
    const Case cases[] = {
        { "two rejected in a row never lose the page",
            { { 0, 1, 5, Status::following }, { 100, 2, 5, Status::following }, { 5000, 2, 5, Status::following } }, 0, {} },
        { "three in a row lose it once half a second has passed",
            { { 0, 1, 5, Status::following }, { 100, 2, 5, Status::following }, { 200, 3, 5, Status::following },
                { 495, 4, 5, Status::following }, { 500, 5, 5, Status::lost } },
            1, { QStringLiteral("Scrolling capture: lost the page after 5 frame(s), asking to scroll back up; noMatch") } },
        { "lost for 4 s is stuck; found again, then following 1.5 s later",
            { { 0, 1, 5, Status::following }, { 100, 2, 5, Status::following }, { 600, 3, 5, Status::lost },
                { 4595, 4, 5, Status::lost }, { 4600, 5, 5, Status::stuck }, { 5000, 0, 6, Status::stuck },
                { 5100, 0, 6, Status::stuck }, { 5200, 0, 7, Status::stuck }, { 5300, 0, 8, Status::recovered },
                { 6795, 0, 9, Status::recovered }, { 6800, 0, 10, Status::following } },
            1,
            { QStringLiteral("Scrolling capture: lost the page after 5 frame(s), asking to scroll back up; noMatch"),
                QStringLiteral("Scrolling capture: still lost after 4 s, asking to scroll further back up"),
                QStringLiteral("Scrolling capture: found the page again after 4700.0 ms") } },
        { "lost again while recovered stays lost",
            { { 0, 3, 5, Status::following }, { 500, 4, 5, Status::lost }, { 600, 0, 6, Status::lost },
                { 700, 0, 7, Status::lost }, { 800, 0, 8, Status::recovered }, { 900, 1, 8, Status::recovered },
                { 1000, 2, 8, Status::recovered }, { 1400, 3, 8, Status::lost }, { 3000, 4, 8, Status::lost } },
            2, {} },
    };
    // In the last case rejections begin again at 900 ms, and the third of them, at 1400, is half a
    // second later: lost again. Recovered would have turned into following at 800 + 1500 = 2300,
    // and the beat at 3000 shows that this does not override the new loss.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollingFlow flow;
        flow.startCapture();
        // Taken after the first frame is in, so the beats do not depend on how long the start
        // took.
        const Async::Instant start = flow.clock.now();
        for (const Beat& beat : c.beats) {
            // The beats are times from the start, so only the rest up to the next one is run. They
            // are multiples of 5 ms, which the clock hits exactly; this is what lets 495 and 500
            // be told apart.
            flow.run(start + std::chrono::milliseconds(beat.ms) - flow.clock.now());
            // Handed straight to the coordinator in place of frames, which gives the test full
            // control over the counts.
            flow.coordinator->handleProgress(report(beat.unmatchedInARow, beat.accepted));
            QCoreApplication::processEvents();
            EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(beat.shown)) << "at " << beat.ms << " ms";
        }
        EXPECT_EQ(flow.coordinator->timesLost(), c.timesLost);
        if (!c.lines.isEmpty()) {
            // The session's other lines, such as the one about its stream, are left out here.
            QStringList seen = flow.lines().filter(QRegularExpression(QStringLiteral("lost|found")));
            EXPECT_EQ(seen, c.lines);
        }
    }
}

TEST(ScrollingCoordinator, FinishingWhileLostWarnsThatTheImageMayMissRows)
{
    const QString title = QStringLiteral("The scrolling capture may be missing part of the page");
    {
        SCOPED_TRACE("followed to the end");
        ScrollingFlow flow;
        flow.startCapture();
        flow.show(60);
        flow.coordinator->finish(QStringLiteral("Done"));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        EXPECT_TRUE(flow.preview.notices.isEmpty());
    }
    {
        SCOPED_TRACE("lost, then Done");
        ScrollingFlow flow;
        flow.startCapture();
        flow.show(60);
        // Frames of another page: none can be placed, and after half a second the page is lost.
        const PixelFrame other = Synthetic::textPage(320, 200, 99);
        // Three rejections and half a second are needed, and the frames come 200 ms apart, so a
        // few of them are enough. The limit of ten ends the loop should the page never be lost.
        for (int i = 0; i < 10 && flow.coordinator->status() != Status::lost; ++i) {
            Screen::ScreenSample sample;
            sample.frame = Screen::ScreenFrame { other.bytes(), other.bytesPerRow(), other.width(), other.height(),
                Screen::ScreenFrame::PixelFormat::bgra32 };
            flow.stream->output->streamDidOutputScreen(sample);
            // Waits until this very frame has been counted: with i starting at 0, the first one
            // brings the count to 1.
            ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->session()->processor().summary().unmatched > i; }))
                << flow.coordinator->session()->processor().summary().frames;
            QCoreApplication::processEvents();
            flow.run(200ms);
        }
        ASSERT_EQ(flow.coordinator->status(), Status::lost);
        flow.coordinator->finish(QStringLiteral("Done"));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        ASSERT_EQ(flow.delivered.size(), 1);
        // The last frame that was placed starts at row 60 and adds up to 260 rows. The rejected
        // ones must leave no trace in the image.
        EXPECT_EQ(std::get<0>(flow.delivered[0]).height(), 260);
        ASSERT_EQ(flow.preview.notices.size(), 1);
        EXPECT_EQ(flow.preview.notices[0].notice.title, title);
        EXPECT_EQ(flow.preview.notices[0].displayID, 7u);
        // Where: the image ends at row 260, and the page went on.
        EXPECT_EQ(flow.preview.notices[0].notice.detail,
            QStringLiteral("It lost its place on the page after about 200 px and did not find it again: the page may go "
                           "on below the image."));
        // The log names the exact row, 260, where the image ends.
        EXPECT_EQ(flow.linesStartingWith(
                          QStringLiteral("Scrolling capture: the page was not followed past row 260 of the image"))
                      .size(),
            1);
    }
}

TEST(ScrollingCoordinator, ScrollForMe)
{
    {
        // Without Accessibility: one request and a notice for 4 s.
        ScrollingFlow flow;
        // Capturing itself needs no more than screen recording, so the start below still succeeds.
        // The missing permission shows only when the button is clicked.
        flow.permissionProvider->setStatus(Permission::accessibility, PermissionStatus::notGranted);
        flow.startCapture();
        flow.coordinator->bar()->autoScrollButton()->click();
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::needsAccessibility));
        EXPECT_EQ(flow.coordinator->autoScroll(), nullptr);
        EXPECT_TRUE(flow.lines().contains(QStringLiteral("Scrolling capture: Scroll for Me needs synthesized input (XTEST); asked for it again")));
        // Checks 10 ms before the 4 s are over, and the next run goes to 10 ms after them.
        flow.run(3990ms);
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::needsAccessibility));
        flow.run(20ms);
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::following));
    }
    {
        // A page that scrolls to its end: the capture finishes by the end of the page with what was stitched.
        ScrollingFlow flow;
        flow.startCapture();
        int pageRow = 0;
        qsizetype posted = 0;
        flow.coordinator->startAutoScroll();
        ASSERT_NE(flow.coordinator->autoScroll(), nullptr);
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::autoScrolling));
        // The window reaches the area's right edge: the pointer is parked 6 points inside it.
        EXPECT_EQ(flow.input->warps.value(0), QPointF(414, 200));
        // The condition also plays the page, as the driver needs an answer to its notches. Notches
        // posted between two checks count as one scroll of 20 rows.
        ASSERT_TRUE(flow.runUntil([&] {
            if (flow.input->notches.size() > posted) {
                posted = flow.input->notches.size();
                // Each notch scrolls 20 rows, up to the page's end.
                pageRow = std::min(pageRow + 20, 1000);
                flow.show(pageRow);
            }
            return flow.coordinator->state() == State::idle;
        }));
        ASSERT_EQ(flow.delivered.size(), 1);
        // The whole page: the last frame starts at row 1000 and adds its 200 rows.
        EXPECT_EQ(std::get<0>(flow.delivered[0]).height(), 1200);
        const QStringList finished = flow.linesStartingWith(QStringLiteral("Scrolling capture: finished by "));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0].startsWith(QStringLiteral("Scrolling capture: finished by the end of the page after ")));
        EXPECT_TRUE(finished[0].contains(QStringLiteral(", Scroll for Me ")));
        EXPECT_FALSE(flow.lines().filter(QRegularExpression(QStringLiteral("auto-scroll stopped by the end of the page"))).isEmpty());
    }
    {
        // The window goes away under the pointer: the driver stops with its reason, the capture goes on.
        ScrollingFlow flow;
        flow.startCapture();
        flow.coordinator->startAutoScroll();
        // Changed after the start, which still found a window and parked the pointer. Had there
        // been none from the beginning, the driver would have stopped for having no window
        // instead.
        flow.input->windows = [](const QPointF&) { return std::optional<quint32>(); };
        // The stopped driver has to stay available from the coordinator, since its reason is read
        // here.
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->autoScroll()->stopped().has_value(); }));
        EXPECT_EQ(flow.coordinator->state(), State::capturing);
        // With the driver stopped, the bar goes back to asking the user to scroll by hand.
        EXPECT_EQ(flow.coordinator->shownStatus(), std::optional(Status::following));
        EXPECT_FALSE(flow.lines().filter(QRegularExpression(QStringLiteral("auto-scroll stopped by the pointer moved \\(the window under the pointer changed\\)"))).isEmpty())
            << flow.lines().join(QLatin1Char('\n')).toStdString();
    }
}
