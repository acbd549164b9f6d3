#pragma once

#include "Platform/Async/Clock.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/Screen/ScreenStream.h"
#include "ScrollingKit/ScrollingArea.h"
#include "ScrollingKit/ScrollingSession.h"
#include "Platform/Async/SerialQueue.h"

#include <QCoroTask>
#include <QFuture>
#include <QColorSpace>
#include <QImage>
#include <QObject>
#include <QSet>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// Why a scrolling capture could not start or finish, or why its stream stopped.
class ScrollingCaptureError : public std::exception {
public:
    enum class Kind { system, displayUnavailable, permissionDenied, noFrames };

    static ScrollingCaptureError system(QString domain, int code) { return { Kind::system, std::move(domain), code }; }
    static ScrollingCaptureError displayUnavailable() { return { Kind::displayUnavailable, {}, 0 }; }
    static ScrollingCaptureError permissionDenied() { return { Kind::permissionDenied, {}, 0 }; }
    static ScrollingCaptureError noFrames() { return { Kind::noFrames, {}, 0 }; }
    /// A screen failure: a declined screen is `permissionDenied`, a missing display `displayUnavailable`, X
    /// protocol failures `system("X11", code)`, anything else `system` with its own domain and code.
    static ScrollingCaptureError from(const Screen::ScreenError& error);
    /// `from` for a ScreenError or a ScrollingCaptureError; anything else becomes `system` with domain "unknown".
    static ScrollingCaptureError from(const std::exception_ptr& error);

    Kind kind() const { return m_kind; }
    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    /// The case name, and for `system` its values: `system("The X server refused a request (BadWindow)", code: 3)`.
    QString printed() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const ScrollingCaptureError& a, const ScrollingCaptureError& b)
    {
        return a.m_kind == b.m_kind && a.m_domain == b.m_domain && a.m_code == b.m_code;
    }

private:
    ScrollingCaptureError(Kind kind, QString domain, int code);

    Kind m_kind;
    QString m_domain;
    int m_code;
    std::string m_what;
};

namespace ScrollingCaptureReport {

/// What one matched frame did to the capture.
struct Progress {
    /// Height of the stitched image so far, in pixels.
    int height = 0;
    /// Frames appended so far (the first frame does not count).
    int accepted = 0;
    /// Rejected frames since the last one that matched in any way.
    int unmatchedInARow = 0;
    bool limitReached = false;
    /// The whole preview so far; only on appended frames, at most every 0.1 s.
    std::optional<QImage> preview;
    /// For a rejected frame: the reason's case name, and the last diagnosis when there is one.
    std::optional<QString> lastRejection;
    ScrollingSession::Outcome outcome;
    /// Share of signature values that moved since the reference.
    double change = 1.0;
    /// The reference frame's height less both static bands, once the bands are known.
    std::optional<int> regionHeight;
    /// Pixels one wheel notch scrolls this page, once the capture has seen it.
    std::optional<double> notchPixels;
};

/// What a finished capture did, for its summary line.
struct Summary {
    int frames = 0;
    int accepted = 0;
    int unmatched = 0;
    int ambiguous = 0;
    int noMatch = 0;
    int scrolledBack = 0;
    std::optional<StaticBands> bands;
    ColumnRange columns;
    double meanMatchMilliseconds = 0;
    double longestMatchMilliseconds = 0;
    bool limitReached = false;
    /// Frames that gave the image rows it does not show where they were placed.
    int mismatchedFrames = 0;
    /// Frames refused in a row at the end: the page was not followed to where it was left.
    int unmatchedAtEnd = 0;
    /// Where the image may not be the page.
    std::vector<ScrollingSession::Doubt> doubts;
};

} // namespace ScrollingCaptureReport

/// Matches the newest waiting frame of a stream against the stitched page, on a queue of its own, and keeps the
/// counters. Frames come in on the sample queue; every session access runs on the match queue; a request posted
/// to the sample queue and then the match queue applies after every frame already handed over.
class FrameProcessor {
public:
    using Progress = ScrollingCaptureReport::Progress;
    using Summary = ScrollingCaptureReport::Summary;
    using Clock = std::chrono::steady_clock;

    explicit FrameProcessor(ScrollingSession session);
    ~FrameProcessor();

    Async::SerialQueue& sampleQueue() { return *m_sampleQueue; }
    Async::SerialQueue& matchQueue() { return *m_matchQueue; }

    /// Intake of one stream frame, on the sample queue: counted, kept as the one waiting frame (a frame still
    /// waiting is dropped), and a matching pass queued unless one is queued or running.
    void receive(const Screen::ScreenSample& sample);
    /// The stream saw the area rest since its last frame, on the sample queue: once the frames before are matched,
    /// the page is taken to be where the wheel sent it. A frame that comes first makes it stale.
    void receiveRest(int wheelNotches, double seconds);
    /// Matches waiting frames until none waits, on the match queue.
    void matchPending();
    /// Returns once every frame delivered before the call has been matched or dropped.
    QCoro::Task<> drain();
    /// Blocks until every frame delivered before the call has been matched or dropped (tests and teardown).
    void drainNow();

    /// Both go through the sample queue, then the match queue.
    void setExpectsStill(bool still);
    void pageSettled();

    /// The stitched image in the frames' colour space; none before the first frame.
    std::optional<QImage> finalImage();
    Summary summary();

    /// Called on the match queue after each matched frame, outside the lock.
    void setOnProgress(std::function<void(const Progress&)> onProgress);

private:
    struct State {
        std::optional<Screen::ScreenSample> pending;
        /// The notches of the pending sample and of the samples it replaced.
        int pendingNotches = 0;
        /// The area rested after the last frame received, at `restSeconds` on the stream's clock.
        bool pendingRest = false;
        double restSeconds = 0;
        // Jobs sent through both queues so far, and how many had been sent when the pending sample came.
        quint64 jobsSent = 0;
        quint64 pendingAfterJobs = 0;
        bool busy = false;
        std::optional<QColorSpace> colorSpace;
        int frames = 0;
        int accepted = 0;
        int unmatched = 0;
        int ambiguous = 0;
        int noMatch = 0;
        int unmatchedInARow = 0;
        int scrolledBack = 0;
        bool limitReached = false;
        Clock::duration matchTime {};
        Clock::duration longestMatch {};
        int matched = 0;
        std::optional<Clock::time_point> lastPreview;
        std::function<void(const Progress&)> onProgress;
    };

    void throughBothQueues(std::function<void()> job);
    /// Counts what the session did with a frame and tells the owner, on the match queue.
    void report(const ScrollingSession::Outcome& outcome, Clock::time_point matchedAt, Clock::duration matching);
    /// Queues a matching pass unless one is queued or running; called with the lock held.
    bool startMatching();

    ScrollingSession m_session;
    quint64 m_jobsRun = 0; // on the match queue only
    std::mutex m_mutex;
    State m_state;
    // Last, so the queues end (running what waits) before the session and the state go.
    std::unique_ptr<Async::SerialQueue> m_matchQueue;
    std::unique_ptr<Async::SerialQueue> m_sampleQueue;
};

/// One scrolling capture of an area: a screen stream of exactly the area, at most 30 frames a second without the
/// pointer, our own windows left out, each frame matched and stitched by a FrameProcessor. Progress and the one
/// interruption come back on the GUI thread. Not restarted: a new capture is a new object. GUI thread.
class ScrollingCapture : public QObject {
    Q_OBJECT
public:
    using Progress = ScrollingCaptureReport::Progress;
    using Summary = ScrollingCaptureReport::Summary;

    /// The height limit of a scrolling capture, in pixels.
    static constexpr int maximumHeight = 30000;

    /// Where the screen comes from: the real X display in the app, fakes in tests.
    struct Services {
        /// The displays and windows; throws ScreenError.
        std::function<QCoro::Task<Screen::ShareableContent>()> shareableContent;
        std::function<std::unique_ptr<Screen::ScreenStream>(
            const Screen::ContentFilter&, const Screen::StreamConfiguration&, Screen::ScreenStreamOutput*)>
            makeStream;
        /// Whether windows can be left out of a stream (XComposite); without it they show.
        std::function<bool()> canLeaveOutWindows = [] { return true; };

        static Services system();
    };

    struct Result {
        QImage image;
        Summary summary;
    };

    ScrollingCapture(ScrollingArea area, std::optional<int> maximumHeight, int previewWidth,
        QSet<quint32> includedOwnWindows, qint32 ownProcessID, Services services = Services::system(),
        QObject* parent = nullptr);
    ~ScrollingCapture() override;

    const ScrollingArea& area() const { return m_area; }

    /// Opens the stream; throws ScrollingCaptureError. Nothing is kept after a failure.
    QCoro::Task<> start();
    /// Returns once the first frame has been matched (what the area shows at the start is in the image), or
    /// `limit` has passed without one. Throws the interruption when the stream stops before its first frame, and
    /// CancellationError when `token` is cancelled first.
    QCoro::Task<> waitForFirstFrame(Async::Clock& clock, Async::Duration limit,
        Async::CancellationToken token = Async::CancellationToken::none());
    bool hasFirstFrame() const { return m_hasFirstFrame; }
    /// Why the stream stopped by itself, once it has.
    const std::optional<ScrollingCaptureError>& interruption() const { return m_interruption; }
    /// Takes no more frames, matches what was delivered and returns the stitched image, while the stream stops;
    /// throws `noFrames`.
    QCoro::Task<Result> finish();
    /// Returns once the stream that `finish` left to stop has stopped.
    QCoro::Task<> stopped();
    /// Stops the stream and matches what was delivered; the result is dropped with the capture.
    QCoro::Task<> cancel();
    void setExpectsStill(bool still);
    void pageSettled();

    FrameProcessor& processor() { return *m_processor; }
    int keptOwnWindows() const { return m_keptOwnWindows; }
    bool isStreaming() const { return m_stream != nullptr; }

    std::function<void(const Progress&)> onProgress;
    std::function<void(const ScrollingCaptureError&)> onInterruption;
    std::function<void(const QString&)> log;

    /// The log words of a pixel rectangle's origin: "(0.0, 12.0)".
    static QString originText(const QPointF& origin);

private:
    class Output;

    QCoro::Task<> stopStream();
    void interrupted(const ScrollingCaptureError& error);

    ScrollingArea m_area;
    Services m_services;
    QSet<quint32> m_includedOwnWindows;
    qint32 m_ownProcessID;
    std::unique_ptr<FrameProcessor> m_processor;
    std::shared_ptr<Screen::ScreenStream> m_stream;
    std::shared_ptr<Output> m_output;
    std::optional<QFuture<void>> m_windingDown;
    std::optional<ScrollingCaptureError> m_interruption;
    bool m_hasFirstFrame = false;
    int m_keptOwnWindows = 0;
};
