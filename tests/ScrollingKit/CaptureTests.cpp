/*
 * Runs the scrolling capture from start to finish over a fake screen, and checks the offset
 * estimator by itself at the end. Frames are cut from synthetic pages at known rows and handed to
 * the stream's output; the capture matches them on its own queues and reports back, so tests wait
 * for reports or drain the processor before they look at results. Because the rows are known, the
 * stitched image can be compared with the page itself. Where two frames must be waiting at once,
 * the match queue is held by a blocking job, so the outcome does not depend on timing.
 */
#include "Platform/Async/FakeClock.h"
#include "ScrollingKit/ScrollingCapture.h"
#include "ScrollingKit/VisionOffsetEstimator.h"

#include "Platform/Async/Run.h"
#include "Platform/Screen/FakeScreenStream.h"
#include "SyntheticPages.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace Synthetic;
using Kind = ScrollingSession::Outcome::Kind;

namespace {

constexpr qint32 ownPID = 4242;
constexpr quint32 displayID = 7;

// Built at the first call and shared by the tests after it, so tests cut frames from it and leave
// it unchanged.
const PixelFrame& page()
{
    static const PixelFrame page = textPage(320, 1200, 3);
    return page;
}

// Wheel notches and presentation time keep their defaults; tests that need them set them on the
// returned sample.
Screen::ScreenSample sampleOf(const PixelFrame& frame, Screen::FrameStatus status = Screen::FrameStatus::complete)
{
    Screen::ScreenSample sample;
    sample.frame.data = frame.bytes();
    sample.frame.bytesPerRow = frame.bytesPerRow();
    sample.frame.width = frame.width();
    sample.frame.height = frame.height();
    sample.frame.pixelFormat = Screen::ScreenFrame::PixelFormat::bgra32;
    sample.status = status;
    return sample;
}

/// A stream whose display goes away just as it is stopped: it reports the stop from inside stopCapture.
class StoppingStream final : public Screen::ScreenStream {
public:
    explicit StoppingStream(Screen::ScreenStreamOutput* output)
        : m_output(output)
    {
    }
    void startCapture() override { }
    void updateContentFilter(const Screen::ContentFilter&, std::function<void(std::optional<Screen::ScreenError>)>) override { }
    // The call back into the output happens before stopCapture returns, so the capture hears of an
    // interruption while it is itself stopping the stream.
    void stopCapture() override { m_output->streamDidStop(Screen::ScreenError(Screen::ScreenError::x11Domain, 3)); }

private:
    // Not owned; it has to outlive this stream.
    Screen::ScreenStreamOutput* m_output;
};

/// A capture of a 320 × 200 area at (10, 20) of display 7 over a fake screen.
struct Rig {
    Screen::ShareableContent content;
    // This error and the next are read when the services are called, not when they are made, so a
    // test may set them after building the rig and before start.
    std::optional<Screen::ScreenError> contentError;
    std::optional<Screen::ScreenError> startError;
    // The capture lets go of its stream once stopped; the rig keeps the fake behind it.
    std::shared_ptr<Screen::FakeScreenStream> stream;
    // Makes the services hand out a StoppingStream. The rig's stream then stays null, so show
    // cannot be used.
    bool stopReportsInterruption = false;
    QStringList lines;
    QList<ScrollingCapture::Progress> reports;
    QList<ScrollingCaptureError> interruptions;
    Layout layout;
    // Frames shown so far. It goes up with each show, so after the nth frame it equals n, the
    // number of reports to wait for when every frame reports once.
    int index = 0;
    // Declared last so that it is destroyed first, while the lists and errors its callbacks use
    // still exist. The callbacks hold the rig's address, so a rig must not be moved.
    std::unique_ptr<ScrollingCapture> capture;

    explicit Rig(int width = 320)
    {
        content.displays = { Screen::Monitor { displayID, QRect(0, 0, 1000, 800), true, QStringLiteral("A") } };
        Screen::WindowEntry own;
        own.id = 11;
        own.processID = ownPID;
        Screen::WindowEntry other;
        other.id = 12;
        other.processID = 99;
        // One window of our own process and one of another, so that the filter has both kinds to
        // tell apart.
        content.windows = { own, other };
        ScrollingArea area { displayID, QRectF(0, 0, 1000, 800), 1.0, QRectF(10, 20, width, 200) };
        // Window 11 is the own window that stays visible although the rest of the process is left
        // out.
        capture = std::make_unique<ScrollingCapture>(area, 30000, 120, QSet<quint32> { 11 }, ownPID, services());
        capture->log = [this](const QString& line) { lines.append(line); };
        capture->onProgress = [this](const ScrollingCapture::Progress& progress) { reports.append(progress); };
        capture->onInterruption = [this](const ScrollingCaptureError& error) { interruptions.append(error); };
    }

    ScrollingCapture::Services services()
    {
        ScrollingCapture::Services services;
        // A coroutine, so the error thrown here is kept in the task and reaches whoever awaits it,
        // not the caller of the lambda.
        services.shareableContent = [this]() -> QCoro::Task<Screen::ShareableContent> {
            if (contentError)
                throw *contentError;
            co_return content;
        };
        services.makeStream = [this](const Screen::ContentFilter& filter, const Screen::StreamConfiguration& configuration,
                                  Screen::ScreenStreamOutput* output) -> std::unique_ptr<Screen::ScreenStream> {
            if (stopReportsInterruption)
                return std::make_unique<StoppingStream>(output);
            stream = std::make_shared<Screen::FakeScreenStream>(filter, configuration, output);
            // Set before the stream is handed over, so that the first startCapture already sees
            // the error.
            stream->startError = startError;
            return Screen::FakeScreenStream::handing(stream);
        };
        return services;
    }

    void start() { Async::waitFor(capture->start()); }
    // Calls the output directly, as a stream delivering a frame would. It returns without waiting
    // for the match, so follow it with waitForReports or drainNow before reading results.
    void show(int pageRow) { stream->output->streamDidOutputScreen(sampleOf(frameAt(page(), pageRow, layout, index++))); }
    bool waitForReports(int count)
    {
        // Also true when more reports came than asked for; tests that need an exact number let
        // events run on and check the size afterwards.
        return TestEnvironment::waitUntil([&] { return reports.size() >= count; });
    }
    /// Holds the match queue until the returned promise is set.
    std::shared_ptr<std::promise<void>> blockMatching()
    {
        // The test holds the only promise. If it leaves early without setting it, destroying the
        // promise makes the future ready as well, and the match queue goes on.
        auto release = std::make_shared<std::promise<void>>();
        std::promise<void> blocked;
        // The future is shared so that the job can be copied, which a plain std::future would not
        // allow.
        capture->processor().matchQueue().post([future = release->get_future().share(), &blocked]() mutable {
            blocked.set_value();
            future.wait();
        });
        // Returns only once the job is running. Frames delivered from now on are sure to wait
        // behind it; without this a match could still slip in ahead.
        blocked.get_future().wait();
        return release;
    }
};

ScrollingCaptureError startError(Rig& rig)
{
    try {
        rig.start();
    } catch (const ScrollingCaptureError& error) {
        return error;
    }
    ADD_FAILURE() << "start did not throw";
    // Reached only after the failure above is recorded, so the test fails whatever this is
    // compared with.
    return ScrollingCaptureError::noFrames();
}

} // namespace

TEST(ScrollingCapture, StreamsTheAreaWithoutThePointerOrOurWindows)
{
    Rig rig;
    rig.start();
    ASSERT_NE(rig.stream, nullptr);
    EXPECT_TRUE(rig.stream->started);
    EXPECT_EQ(rig.stream->filter.displayID, displayID);
    // The whole process is excluded and window 11 excepted from that, so our other windows stay
    // out without being listed.
    EXPECT_EQ(rig.stream->filter.excludedProcesses, QSet<qint32> { ownPID });
    EXPECT_EQ(rig.stream->filter.exceptedWindows, QSet<quint32> { 11 });
    const Screen::StreamConfiguration& configuration = rig.stream->configuration;
    // At scale 1.0 the pixel size equals the source rectangle's; the rectangle keeps its place
    // within the display.
    EXPECT_EQ(configuration.size, QSize(320, 200));
    EXPECT_EQ(configuration.sourceRect, QRectF(10, 20, 320, 200));
    EXPECT_EQ(configuration.minimumFrameInterval, Media::MediaTime(1, 30));
    EXPECT_FALSE(configuration.showsCursor);
    EXPECT_FALSE(configuration.showMouseClicks);
    EXPECT_EQ(configuration.queueDepth, 5);
    EXPECT_EQ(configuration.restAfter, Media::MediaTime(250, 1000));
    EXPECT_EQ(rig.lines,
        QStringList { QStringLiteral("Scrolling capture: stream started for display 7, 320×200 px at (10.0, 20.0), "
                                     "Vantorelle left out true, 1 own window(s) kept") });
}

TEST(ScrollingCapture, WithoutCompositeOurWindowsAreNotLeftOut)
{
    Rig rig;
    ScrollingCapture::Services services = rig.services();
    // Has to be set before the capture is built below, which is why this test makes its own
    // capture and leaves the rig's unused.
    services.canLeaveOutWindows = [] { return false; };
    ScrollingArea area { displayID, QRectF(0, 0, 1000, 800), 1.0, QRectF(0, 0, 320, 200) };
    ScrollingCapture capture(area, 30000, 120, {}, ownPID, services);
    QStringList lines;
    capture.log = [&](const QString& line) { lines.append(line); };
    Async::waitFor(capture.start());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Vantorelle left out false, 0 own window(s) kept"))) << lines[0].toStdString();
}

TEST(ScrollingCapture, StartFailuresAreMappedAndKeepNothing)
{
    using Error = Screen::ScreenError;
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        ScrollingCaptureError expected;
        // Whether the failure came after the stream was made: a missing display or unreadable
        // content stops the start before that, while the other rows fail in the stream's own
        // start.
        bool streamMade;
    };
    // A declined permission and a lost display get errors of their own; other failures keep their
    // domain and code in a system error.
    const Case cases[] = {
        { "display gone", [](Rig& rig) { rig.content.displays.clear(); }, ScrollingCaptureError::displayUnavailable(), false },
        { "screen unreadable", [](Rig& rig) { rig.contentError = Error(Error::streamDomain, Error::userDeclined); },
            ScrollingCaptureError::permissionDenied(), false },
        { "display lost while starting", [](Rig& rig) { rig.startError = Error(Error::streamDomain, Error::noDisplay); },
            ScrollingCaptureError::displayUnavailable(), true },
        { "X failure", [](Rig& rig) { rig.startError = Error(Error::x11Domain, 8); },
            ScrollingCaptureError::system(QStringLiteral("X11"), 8), true },
        { "broken connection", [](Rig& rig) { rig.startError = Error(Error::xcbConnectionDomain, 1); },
            ScrollingCaptureError::system(Error::xcbConnectionDomain, 1), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        EXPECT_EQ(startError(rig), c.expected);
        // The rig keeps the fake even when the capture has dropped it, so this still tells whether
        // one was made.
        EXPECT_EQ(rig.stream != nullptr, c.streamMade);
        EXPECT_FALSE(rig.capture->isStreaming());
        // The "stream started" line is written only when the start succeeds.
        EXPECT_TRUE(rig.lines.isEmpty());
    }
    EXPECT_EQ(ScrollingCaptureError::system(Screen::ScreenError::x11Domain, 8).printed(),
        QStringLiteral("system(\"The X server refused a request (BadMatch)\", code: 8)"));
}

TEST(ScrollingCapture, OfTwoFramesWaitingOnlyTheNewerIsMatchedButBothCount)
{
    Rig rig;
    rig.start();
    rig.show(0);
    ASSERT_TRUE(rig.waitForReports(1));
    // Held before the two frames arrive, so that neither can be matched until both are waiting.
    const auto release = rig.blockMatching();
    // Straight to the processor so that both are waiting before the pass runs.
    rig.capture->processor().receive(sampleOf(frameAt(page(), 30, rig.layout, 1)));
    rig.capture->processor().receive(sampleOf(frameAt(page(), 70, rig.layout, 2)));
    release->set_value();
    rig.capture->processor().drainNow();
    ASSERT_TRUE(rig.waitForReports(2));
    // Gives a third report, which would mean that the older frame was matched too, time to arrive
    // before the count is checked.
    TestEnvironment::processEvents(20);
    ASSERT_EQ(rig.reports.size(), 2);
    // Measured from row 0, the last frame matched. Had the frame at row 30 been matched first,
    // this would be 40.
    EXPECT_EQ(rig.reports[1].outcome, ScrollingSession::Outcome::appended(70));
    // Frames count on arrival, so the skipped one is included: 0, 30 and 70 make 3. Accepted
    // counts additions after the first frame, here only the one at 70.
    EXPECT_EQ(rig.capture->processor().summary().frames, 3);
    EXPECT_EQ(rig.capture->processor().summary().accepted, 1);
}

TEST(ScrollingCapture, WheelNotchesTravelWithTheFramesThroughIdenticalBlocks)
{
    // Every frame comes after one notch of 45 px; among the identical messages two frames arrive while a match
    // runs: the first is dropped, and its notch counts with the second.
    Rig rig;
    rig.start();
    const PixelFrame& chat = chatPage();
    std::mutex mutex;
    int matched = 0;
    // The handler runs on the match queue while the test's thread polls the count, hence the
    // mutex.
    rig.capture->processor().setOnProgress([&](const FrameProcessor::Progress&) {
        std::lock_guard lock(mutex);
        ++matched;
    });
    auto show = [&](int row, int notches) {
        Screen::ScreenSample sample = sampleOf(frameAt(chat, row, rig.layout, rig.index++));
        sample.wheelNotches = notches;
        rig.stream->output->streamDidOutputScreen(sample);
    };
    auto waitForMatches = [&](int count) {
        return TestEnvironment::waitUntil([&] {
            std::lock_guard lock(mutex);
            return matched >= count;
        });
    };
    show(0, 0);
    ASSERT_TRUE(waitForMatches(1));
    // The last row at which a full screen of 200 rows still fits on the page.
    const int last = chat.height() - 200;
    int expected = 1;
    // Runs one step beyond the last full multiple of 45, so that the end of the page is shown as
    // well; the last step may therefore be shorter than its notch.
    for (int row = 45; row < last + 45; row += 45) {
        const int at = std::min(row, last);
        if (at == 540) {
            const auto release = rig.blockMatching();
            show(at, 1);
            // Moves the loop on by the second frame: rows 540 and 585 are shown in this pass, and
            // the next pass begins at 630.
            row += 45;
            show(row, 1);
            // Waits until the sample queue has taken both frames in. Released earlier, the match
            // queue could match the first before the second arrived, and nothing would be dropped.
            rig.capture->processor().sampleQueue().sync([] {});
            release->set_value();
        } else {
            show(at, 1);
        }
        // Goes up by one in the blocked pass too, since its two frames give one match.
        ASSERT_TRUE(waitForMatches(++expected)) << "at page row " << at;
    }
    const ScrollingCapture::Result result = Async::waitFor(rig.capture->finish());
    // The two that are not accepted are the first frame, which only starts the image, and the one
    // dropped at row 540.
    EXPECT_EQ(result.summary.frames, result.summary.accepted + 2);
    EXPECT_EQ(result.image.size(), QSize(320, chat.height()));
    EXPECT_TRUE(result.image == *chat.makeImage());
    EXPECT_EQ(result.summary.mismatchedFrames, 0);
    EXPECT_EQ(result.summary.unmatchedAtEnd, 0);
}

TEST(ScrollingCapture, AFrameAmongIdenticalBlocksIsPlacedWhereThePageComesToRest)
{
    // A page that eases on at every notch: frames caught on the way among identical messages fit several places,
    // and wait; once the stream says the page rests, it is where the notches sent it.
    Rig rig;
    rig.start();
    const PixelFrame& chat = chatPage();
    auto show = [&](int row, int notches, double seconds) {
        Screen::ScreenSample sample = sampleOf(frameAt(chat, row, rig.layout, rig.index++));
        sample.wheelNotches = notches;
        sample.presentationTime = Media::MediaTime::fromSeconds(seconds, 1000);
        rig.stream->output->streamDidOutputScreen(sample);
        // Each frame is matched before the next is delivered, so none is dropped and the
        // intermediate positions are really tried.
        rig.capture->processor().drainNow();
    };
    auto rest = [&](double seconds) {
        // Carries no picture, only the idle status and a time: the news that the page has come to
        // rest.
        Screen::ScreenSample sample;
        sample.status = Screen::FrameStatus::idle;
        sample.presentationTime = Media::MediaTime::fromSeconds(seconds, 1000);
        rig.stream->output->streamDidOutputScreen(sample);
        rig.capture->processor().drainNow();
    };
    // A notch of 45 px over the messages of their own at the top teaches the notch where the page rests.
    show(0, 0, 0.0);
    // Caught on the way, 20 px into the notch. The notch must be learnt as 45, where the page
    // rests, and not as 20.
    show(20, 1, 0.1);
    show(45, 0, 0.2);
    rest(0.5);
    // Through the identical messages (rows 360 to 1320): three notches at a time, two frames on the way that fit
    // several places within the notches' reach, and the page where they lead.
    const int end = chat.height() - 200;
    double t = 1.0;
    for (int row = 45; row < end; t += 1.0) {
        // Three notches of 45 px make 135. From row 45 the frames are at 78, 145 and 180, and the
        // rest is reported at 180. Near the end each row is held to the last one that fits.
        const int to = std::min(row + 135, end);
        // All three notches come with the first frame although the page has only begun to move;
        // the later frames bring none, or the distance would be counted twice.
        show(std::min(row + 33, to), 3, t);
        show(std::min(row + 100, to), 0, t + 0.05);
        show(to, 0, t + 0.1);
        rest(t + 0.5);
        row = to;
    }
    const ScrollingCapture::Result result = Async::waitFor(rig.capture->finish());
    EXPECT_TRUE(result.image == *chat.makeImage()) << result.image.height() << " rows of " << chat.height();
    EXPECT_TRUE(result.summary.doubts.empty());
    TestEnvironment::processEvents(20);
    ASSERT_FALSE(rig.reports.isEmpty());
    EXPECT_EQ(rig.reports.last().notchPixels, 45.0);
}

TEST(ScrollingCapture, FramesWithoutPictureChangeNothing)
{
    Rig rig;
    rig.start();
    // These samples do carry picture data, so it is the status alone that keeps them from being
    // counted.
    for (Screen::FrameStatus status : { Screen::FrameStatus::idle, Screen::FrameStatus::blank,
             Screen::FrameStatus::suspended, Screen::FrameStatus::stopped })
        rig.stream->output->streamDidOutputScreen(sampleOf(frameAt(page(), 0, rig.layout, 0), status));
    rig.capture->processor().drainNow();
    EXPECT_EQ(rig.capture->processor().summary().frames, 0);
    // A frame the session cannot read counts on arrival but reports nothing.
    Screen::ScreenSample unreadable = sampleOf(frameAt(page(), 0, rig.layout, 0));
    unreadable.frame.pixelFormat = Screen::ScreenFrame::PixelFormat::unknown;
    rig.stream->output->streamDidOutputScreen(unreadable);
    rig.capture->processor().drainNow();
    // Lets a report that should not exist arrive before the list is checked.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(rig.capture->processor().summary().frames, 1);
    EXPECT_TRUE(rig.reports.isEmpty());
}

TEST(ScrollingCapture, ExpectingStillAppliesAfterTheFramesAlreadyDelivered)
{
    Rig rig;
    rig.start();
    rig.show(0);
    ASSERT_TRUE(rig.waitForReports(1));
    // Reports taken on the match queue itself: the next frame comes while the match before it is still finishing,
    // the moment a frame could overtake the setting sent before it.
    FrameProcessor& processor = rig.capture->processor();
    std::mutex mutex;
    QList<FrameProcessor::Progress> reports;
    processor.setOnProgress([&](const FrameProcessor::Progress& progress) {
        {
            std::lock_guard lock(mutex);
            reports.append(progress);
        }
        // Only the match at row 40 triggers this. The frame at row 80 is held still, so its report
        // does not deliver another frame.
        if (progress.outcome == ScrollingSession::Outcome::appended(40)) {
            rig.show(80);
            // The frame has to be through the sample queue before this handler returns, so that it
            // is already waiting when the current match ends.
            processor.sampleQueue().sync([] {});
        }
    });
    const auto release = rig.blockMatching();
    // The order matters: row 40 is delivered before the setting and must still be appended, though
    // it is matched only after the queue is released.
    rig.show(40);
    rig.capture->setExpectsStill(true);
    release->set_value();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        std::lock_guard lock(mutex);
        return reports.size() >= 2;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports[0].outcome, ScrollingSession::Outcome::appended(40));
    EXPECT_EQ(reports[1].outcome.kind, Kind::heldStill);
    // Holding still was expected, so it does not add to the run of unmatched frames.
    EXPECT_EQ(reports[1].unmatchedInARow, 0);
}

TEST(ScrollingCapture, ReportsInOrderWithThrottledPreviews)
{
    Rig rig;
    rig.start();
    for (int i = 0; i < 6; ++i) {
        rig.show(i * 30);
        // Waiting for each report keeps a newer frame from replacing one not yet matched;
        // otherwise steps of 60 could appear in place of 30.
        ASSERT_TRUE(rig.waitForReports(i + 1));
    }
    EXPECT_EQ(rig.reports[0].outcome, ScrollingSession::Outcome::started());
    EXPECT_FALSE(rig.reports[0].preview.has_value());
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(rig.reports[i].outcome, ScrollingSession::Outcome::appended(30)) << i;
        EXPECT_EQ(rig.reports[i].accepted, i);
    }
    // The first appended frame brings a preview; frames within 0.1 s of it do not (matching takes far less).
    ASSERT_TRUE(rig.reports[1].preview.has_value());
    // Integer division: 320 / 120 is 2, and 320 / 2 gives a preview 160 wide. The width is reduced
    // by a whole factor, so it need not be 120.
    EXPECT_EQ(rig.reports[1].preview->width(), 320 / (320 / 120));
    // The first screen of 200 rows and five additions of 30.
    EXPECT_EQ(rig.reports[5].height, 350);
}

TEST(ScrollingCapture, FinishReturnsWhatWasStitched)
{
    {
        Rig rig;
        rig.start();
        try {
            Async::waitFor(rig.capture->finish());
            ADD_FAILURE() << "finished without frames";
        } catch (const ScrollingCaptureError& error) {
            EXPECT_EQ(error, ScrollingCaptureError::noFrames());
        }
        // The stream is stopped even though finish throws.
        EXPECT_TRUE(rig.stream->stopped);
    }
    {
        Rig rig;
        rig.start();
        rig.show(0);
        // There is no wait after show: finish has to take in a frame already delivered before it
        // builds the image.
        const ScrollingCapture::Result result = Async::waitFor(rig.capture->finish());
        EXPECT_EQ(result.image.size(), QSize(320, 200));
        EXPECT_EQ(result.summary.frames, 1);
        EXPECT_EQ(result.summary.accepted, 0);
        EXPECT_FALSE(rig.capture->isStreaming());
    }
}

TEST(ScrollingCapture, LinesThatLookAlikeKeepTheFirstScreen)
{
    // A pager over lines that differ only in their numbers, in a wide window, scrolled a line or three lines at
    // a time as keys and the wheel do.
    const PixelFrame lines = numberedLines(1000, 60, 17);
    struct Case {
        int firstRow;
        int step;
    };
    // The steps are whole multiples of 17 rows, so a wrong match by a line or more would look
    // almost right. Some cases begin part way into a line.
    for (const Case& c : { Case { 9, 3 * 17 }, Case { 0, 3 * 17 }, Case { 9, 17 }, Case { 5, 2 * 17 } }) {
        SCOPED_TRACE(testing::Message() << "from row " << c.firstRow << ", " << c.step << " rows a step");
        Rig rig(1000);
        rig.start();
        int row = c.firstRow;
        for (; row + 200 <= lines.height(); row += c.step) {
            rig.stream->output->streamDidOutputScreen(sampleOf(frameAt(lines, row, rig.layout, rig.index++)));
            // The index was raised as the frame was shown, so it is the number of reports due.
            // Waiting here keeps every step a single one.
            ASSERT_TRUE(rig.waitForReports(rig.index));
        }
        const ScrollingCapture::Result result = Async::waitFor(rig.capture->finish());
        // When the loop ends, row is one step past the last screen shown. With a step of 51 and a
        // last screen at row 774, row is 825 and the expected image ends at 825 - 51 + 200 = 974.
        const PixelFrame expected = Synthetic::rows(lines, c.firstRow, row - c.step + 200);
        // Both go to RGB32, which ignores alpha, so only the colours are compared.
        EXPECT_EQ(result.image.convertToFormat(QImage::Format_RGB32),
            expected.makeImage().value().convertToFormat(QImage::Format_RGB32))
            << result.image.height() << " rows instead of " << expected.height();
        EXPECT_EQ(result.summary.unmatched, 0);
    }
}

TEST(ScrollingCapture, ReportsOneInterruptionAndNoneOnceFinishing)
{
    {
        Rig rig;
        rig.start();
        rig.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
        // A second stop with another error: it must neither be reported nor replace the first.
        rig.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::x11Domain, 3));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !rig.interruptions.isEmpty(); }));
        TestEnvironment::processEvents(20);
        EXPECT_EQ(rig.interruptions, QList<ScrollingCaptureError> { ScrollingCaptureError::displayUnavailable() });
    }
    {
        Rig rig;
        // Has to be set before start, since the stream is chosen when start asks for it.
        rig.stopReportsInterruption = true;
        rig.start();
        // The stream reports its stop from within this call. The capture is already finishing, so
        // that is not an interruption.
        Async::waitFor(rig.capture->cancel());
        TestEnvironment::processEvents(20);
        EXPECT_TRUE(rig.interruptions.isEmpty());
    }
}

TEST(ScrollingCapture, WaitsForItsFirstFrame)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // Runs once the wait has begun but before the clock moves, so whatever it does happens at
        // time zero.
        std::function<void(Rig&, const Async::CancellationToken&)> meanwhile;
        QString outcome;
        bool hasFirstFrame;
        /// Whether the wait ran to its limit (5 s).
        bool toTheLimit;
    };
    const Case cases[] = {
        { "a frame comes",
            [](Rig& rig, const Async::CancellationToken&) {
                rig.show(0);
                ASSERT_TRUE(rig.waitForReports(1));
            },
            QStringLiteral("returned"), true, false },
        { "no frame comes", [](Rig&, const Async::CancellationToken&) {}, QStringLiteral("returned"), false, true },
        { "the stream stops first",
            [](Rig& rig, const Async::CancellationToken&) {
                rig.stream->output->streamDidStop(
                    Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
            },
            QStringLiteral("displayUnavailable"), false, false },
        { "cancelled", [](Rig&, const Async::CancellationToken& token) { token.cancel(); }, QStringLiteral("cancelled"),
            false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        Async::FakeClock clock;
        const Async::Instant began = clock.now();
        Async::CancellationToken token;
        std::optional<QString> outcome;
        // Takes its values as parameters instead of captures: parameters are copied into the
        // coroutine's frame, while the lambda itself is gone at the end of this statement and the
        // coroutine may still be suspended.
        auto waiting = [](ScrollingCapture* capture, Async::FakeClock* clock, Async::CancellationToken token,
                           std::optional<QString>* outcome) -> QCoro::Task<> {
            try {
                auto first = capture->waitForFirstFrame(*clock, 5s, token);
                co_await first;
                *outcome = QStringLiteral("returned");
            } catch (const ScrollingCaptureError& error) {
                *outcome = error.printed();
            } catch (const Async::CancellationError&) {
                *outcome = QStringLiteral("cancelled");
            }
        }(rig.capture.get(), &clock, token, &outcome);
        c.meanwhile(rig, token);
        // The bound of 10 s on the fake clock is twice the limit under test. A wait that never
        // ends then shows as "still waiting" and does not hang the test.
        while (!outcome && clock.now() - began < 10s) {
            QCoreApplication::processEvents();
            clock.advance(5ms);
        }
        // Running out of time without a frame returns normally; a stopped stream and a
        // cancellation throw.
        EXPECT_EQ(outcome.value_or(QStringLiteral("still waiting")), c.outcome);
        EXPECT_EQ(rig.capture->hasFirstFrame(), c.hasFirstFrame);
        // The clock moves only in the loop above, so 5 s or more have passed only when nothing
        // ended the wait earlier.
        EXPECT_EQ(clock.now() - began >= 5s, c.toTheLimit);
    }
}

TEST(VisionOffsetEstimator, ConfirmsOnlyTheMoveItMeasures)
{
    const PixelFrame reference = rows(page(), 100, 300);
    // The same 200 rows of view, 12 rows further down the page, so 12 is the true offset.
    const PixelFrame moved = rows(page(), 112, 312);
    const auto check = VisionOffsetEstimator::crossCheck(2);
    EXPECT_TRUE(check(reference, moved, 12));
    // One off the measured 12, within the tolerance of 2 given above; 20 is 8 off and refused.
    EXPECT_TRUE(check(reference, moved, 13));
    EXPECT_FALSE(check(reference, moved, 20));
    // Identical frames measure about 0, not 5.
    EXPECT_FALSE(check(reference, reference, 5));
    // Backwards is negative.
    EXPECT_DOUBLE_EQ(VisionOffsetEstimator::offset(*moved.makeImage(), *reference.makeImage()), -12);
    // Grey frames are compared as grey images.
    QByteArray grey(reference.width() * reference.height(), 0);
    QByteArray greyMoved(grey.size(), 0);
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            // Takes the second byte of each four-byte pixel, green in BGRA, as the grey value. The
            // index assumes rows without padding, so that a row is width × 4 bytes long.
            grey[y * reference.width() + x] = char(reference.bytes()[(y * reference.width() + x) * 4 + 1]);
            greyMoved[y * reference.width() + x] = char(moved.bytes()[(y * reference.width() + x) * 4 + 1]);
        }
    EXPECT_TRUE(check(PixelFrame::fromGray(reference.width(), reference.height(), grey),
        PixelFrame::fromGray(reference.width(), reference.height(), greyMoved), 12));
    // Nothing to align: a flat frame gives no observation, which disagrees.
    const PixelFrame flat = PixelFrame::fromGray(64, 64, QByteArray(64 * 64, char(128)));
    // Refused even though an offset of 0 is true for identical frames: the estimator's failure,
    // shown by the throw below, counts as a disagreement.
    EXPECT_FALSE(check(flat, flat, 0));
    EXPECT_THROW(VisionOffsetEstimator::offset(*flat.makeImage(), *flat.makeImage()), VisionOffsetEstimator::Failure);
}
