/*
 * Runs a scrolling capture from the screen stream to the finished image. Output receives the
 * stream's samples and posts them to the sample queue; FrameProcessor keeps the newest one and
 * matches it against the session on the match queue. Progress then returns to the capture object's
 * thread as queued calls. m_mutex guards m_state, while the session is touched on the match queue
 * alone. start comes first; finish or cancel ends the stream and drains both queues, and finish
 * then reads the image and the summary.
 */
#include "ScrollingKit/ScrollingCapture.h"

#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

#include <cmath>


// MARK: - Errors

ScrollingCaptureError::ScrollingCaptureError(Kind kind, QString domain, int code)
    : m_kind(kind)
    , m_domain(std::move(domain))
    , m_code(code)
    , m_what(printed().toStdString())
{
}

// Two codes of the stream domain have kinds of their own. Everything else becomes a system error
// with its code kept, and the X11 domain is renamed to the short form "X11".
ScrollingCaptureError ScrollingCaptureError::from(const Screen::ScreenError& error)
{
    if (error.domain() == Screen::ScreenError::streamDomain && error.code() == Screen::ScreenError::userDeclined)
        return permissionDenied();
    if (error.domain() == Screen::ScreenError::streamDomain && error.code() == Screen::ScreenError::noDisplay)
        return displayUnavailable();
    if (error.domain() == Screen::ScreenError::x11Domain)
        return system(QStringLiteral("X11"), error.code());
    return system(error.domain(), error.code());
}

// Rethrowing is how the type behind an exception_ptr is found. An error that is already a
// ScrollingCaptureError passes through unchanged, so wrapping twice does no harm; an unknown type
// ends as system "unknown" with code 0.
ScrollingCaptureError ScrollingCaptureError::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScrollingCaptureError& e) {
        return e;
    } catch (const Screen::ScreenError& e) {
        return from(e);
    } catch (...) {
        return system(QStringLiteral("unknown"), 0);
    }
}

QString ScrollingCaptureError::printed() const
{
    switch (m_kind) {
    case Kind::system:
        return QStringLiteral("system(\"%1\", code: %2)").arg(Async::systemCause(m_domain, m_code)).arg(m_code);
    case Kind::displayUnavailable:
        return QStringLiteral("displayUnavailable");
    case Kind::permissionDenied:
        return QStringLiteral("permissionDenied");
    case Kind::noFrames:
        return QStringLiteral("noFrames");
    }
    return {};
}

// MARK: - Frame processor

namespace {

double milliseconds(FrameProcessor::Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

FrameProcessor::FrameProcessor(ScrollingSession session)
    : m_session(std::move(session))
    , m_matchQueue(std::make_unique<Async::SerialQueue>(QStringLiteral("com.zelvix.scrolling.match")))
    , m_sampleQueue(std::make_unique<Async::SerialQueue>(QStringLiteral("com.zelvix.scrolling.samples")))
{
}

FrameProcessor::~FrameProcessor()
{
    // The sample queue may still post to the match queue: it ends first.
    m_sampleQueue.reset();
    m_matchQueue.reset();
}

// report copies the callback under the same lock and calls the copy afterwards, so a call already
// under way can still reach the old callback after this returns.
void FrameProcessor::setOnProgress(std::function<void(const Progress&)> onProgress)
{
    std::lock_guard lock(m_mutex);
    m_state.onProgress = std::move(onProgress);
}

void FrameProcessor::receive(const Screen::ScreenSample& sample)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.frames += 1;
        if (!m_state.colorSpace)
            m_state.colorSpace = QColorSpace(QColorSpace::SRgb);
        // A newer frame replaces one still waiting, but the wheel notches add up. If frames with
        // 1, 0 and 2 notches arrive during one match, only the last is matched, with 3 notches.
        m_state.pending = sample;
        m_state.pendingNotches += sample.wheelNotches;
        // Remembers how many jobs had passed the sample queue before this frame; matchPending
        // holds the frame back until that many have run.
        m_state.pendingAfterJobs = m_state.jobsSent;
        m_state.pendingRest = false;
        if (!startMatching())
            return;
    }
    // Posted after the lock is released. While busy is set, nothing is posted here, because the
    // running or queued matchPending will find the new frame itself.
    m_matchQueue->post([this] { matchPending(); });
}

// A rest carries no picture, so it leaves a waiting frame in place and is not counted in frames.
// Its notches join those still waiting.
void FrameProcessor::receiveRest(int wheelNotches, double seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.pendingNotches += wheelNotches;
        m_state.restSeconds = seconds;
        m_state.pendingAfterJobs = m_state.jobsSent;
        m_state.pendingRest = true;
        if (!startMatching())
            return;
    }
    m_matchQueue->post([this] { matchPending(); });
}

// Call with m_mutex held. True means the caller has taken the busy flag and must post
// matchPending; without that post the flag would stay set and later frames would wait for nobody.
bool FrameProcessor::startMatching()
{
    if (m_state.busy)
        return false;
    m_state.busy = true;
    return true;
}

// Runs on the match queue and loops until neither a frame nor a rest is waiting. The drains also
// call it directly; a posted call that then finds nothing simply clears busy and returns.
void FrameProcessor::matchPending()
{
    for (;;) {
        std::optional<Screen::ScreenSample> sample;
        int notches = 0;
        bool rest = false;
        double restSeconds = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_state.pending && !m_state.pendingRest) {
                // Cleared under the same lock as the check above. Otherwise a frame could arrive
                // in between, see busy still set and be left without a matcher.
                m_state.busy = false;
                return;
            }
            // A sample that came after a job sent through both queues waits for that job, which is already on
            // this queue: a frame must never be matched with settings older than it.
            if (m_state.pendingAfterJobs > m_jobsRun) {
                // Posting again puts this call behind the job it waits for. busy stays set
                // meanwhile, so receive does not post a second one.
                m_matchQueue->post([this] { matchPending(); });
                return;
            }
            sample = std::move(m_state.pending);
            // Moving from an optional leaves it engaged, so it has to be emptied by hand or the
            // same entry would be taken again.
            m_state.pending.reset();
            // The rest comes after the frame waiting with it; a frame that comes later makes it stale.
            rest = std::exchange(m_state.pendingRest, false);
            restSeconds = m_state.restSeconds;
            notches = std::exchange(m_state.pendingNotches, 0);
        }
        // The notches go in before the frame, so that the session knows of the wheel's movement
        // when it places the picture.
        m_session.noteWheel(notches);
        if (sample) {
            const Clock::time_point began = Clock::now();
            std::optional<PixelFrame> frame = PixelFrame::fromPixelBuffer(sample->frame);
            const double seconds = sample->presentationTime.seconds();
            // The time has been read by now and the pixels turned into a PixelFrame, so the sample
            // is dropped before the long part, the matching.
            sample.reset();
            if (frame) {
                const ScrollingSession::Outcome outcome = m_session.add(*frame, seconds);
                const Clock::time_point matchedAt = Clock::now();
                report(outcome, matchedAt, matchedAt - began);
            }
        }
        // settled may have nothing to tell, in which case no progress is sent and no match is
        // counted.
        if (rest) {
            const Clock::time_point began = Clock::now();
            if (const std::optional<ScrollingSession::Outcome> outcome = m_session.settled(restSeconds)) {
                const Clock::time_point matchedAt = Clock::now();
                report(*outcome, matchedAt, matchedAt - began);
            }
        }
    }
}

// Runs on the match queue, which is why it may read m_session without a lock. The lock is taken
// twice, for the counters and for the values to send, and is free while the preview is drawn and
// the callback runs.
void FrameProcessor::report(const ScrollingSession::Outcome& outcome, Clock::time_point matchedAt, Clock::duration matching)
{
    using Kind = ScrollingSession::Outcome::Kind;
    Progress progress;
    progress.height = m_session.height();
    progress.regionHeight = m_session.regionHeight();
    progress.change = m_session.lastChange();
    progress.notchPixels = m_session.notchPixels();
    progress.outcome = outcome;
    if (outcome.kind == Kind::rejected) {
        QString text = caseName(outcome.rejection);
        if (const auto& diagnosis = m_session.lastDiagnosis())
            text += QStringLiteral(", ") + diagnosis->description();
        progress.lastRejection = text;
    }

    bool previewWanted = false;
    QColorSpace colorSpace;
    {
        std::lock_guard lock(m_mutex);
        // Counts every outcome, those of a rest included, so it can exceed the number of frames
        // taken in.
        m_state.matched += 1;
        m_state.matchTime += matching;
        m_state.longestMatch = std::max(m_state.longestMatch, matching);
        switch (outcome.kind) {
        case Kind::appended:
            m_state.accepted += 1;
            m_state.unmatchedInARow = 0;
            // Previews are at least 100 ms apart. Rows appended at 0, 40, 80 and 120 ms give
            // previews at 0 and 120. Progress without a preview is still sent for the others.
            if (!m_state.lastPreview || matchedAt - *m_state.lastPreview >= std::chrono::milliseconds(100)) {
                previewWanted = true;
                m_state.lastPreview = matchedAt;
            }
            break;
        case Kind::scrolledBack:
            m_state.scrolledBack += 1;
            m_state.unmatchedInARow = 0;
            break;
        case Kind::rejected:
            // Each rejection counts as unmatched, but only two reasons have a counter of their
            // own. A size mismatch or a failed cross-check shows in unmatched alone, so ambiguous
            // and noMatch need not add up to it.
            m_state.unmatched += 1;
            m_state.unmatchedInARow += 1;
            if (outcome.rejection == OffsetRejection::ambiguous)
                m_state.ambiguous += 1;
            else if (outcome.rejection == OffsetRejection::noMatch)
                m_state.noMatch += 1;
            break;
        case Kind::heldStill:
        case Kind::started:
        case Kind::noMovement:
            m_state.unmatchedInARow = 0;
            break;
        case Kind::limitReached:
            // The flag is never taken back here, and the run of unmatched frames is left as it
            // stands.
            m_state.limitReached = true;
            break;
        }
        if (m_state.colorSpace)
            colorSpace = *m_state.colorSpace;
    }

    // Drawn outside the lock, so that receive can store new frames in the meantime.
    if (previewWanted) {
        if (const std::optional<PixelFrame> preview = m_session.previewFrame())
            progress.preview = preview->makeImage(colorSpace);
    }

    std::function<void(const Progress&)> onProgress;
    {
        std::lock_guard lock(m_mutex);
        progress.accepted = m_state.accepted;
        progress.unmatchedInARow = m_state.unmatchedInARow;
        progress.limitReached = m_state.limitReached;
        onProgress = m_state.onProgress;
    }
    // Called without the lock, so the callback may use methods that take m_mutex, such as
    // setOnProgress.
    if (onProgress)
        onProgress(progress);
}

// Finishes once the samples posted before it have passed the sample queue and been matched. The
// promise is shared because the job, a copyable std::function, outlives this call's first
// suspension.
QCoro::Task<> FrameProcessor::drain()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    throughBothQueues([this, promise] {
        matchPending();
        promise->finish();
    });
    co_await done;
}

// The blocking form of drain. Calling it from either queue would wait for a job that this very
// queue has to run. The job may refer to the local promise because the function does not return
// before it is set.
void FrameProcessor::drainNow()
{
    std::promise<void> done;
    throughBothQueues([this, &done] {
        matchPending();
        done.set_value();
    });
    done.get_future().wait();
}

// Sends a job behind the samples already queued, then behind the matching already queued. The
// number drawn on the sample queue marks its place: a frame received after job 3 stores 3 and is
// not matched until m_jobsRun has reached 3.
void FrameProcessor::throughBothQueues(std::function<void()> job)
{
    m_sampleQueue->post([this, job = std::move(job)]() mutable {
        quint64 sent = 0;
        {
            std::lock_guard lock(m_mutex);
            sent = ++m_state.jobsSent;
        }
        m_matchQueue->post([this, sent, job = std::move(job)] {
            m_jobsRun = sent;
            job();
        });
    });
}

// Goes through both queues so that the setting takes effect between the frames before and after
// this call, and so that the session is touched on the match queue.
void FrameProcessor::setExpectsStill(bool still)
{
    throughBothQueues([this, still] { m_session.setExpectsStill(still); });
}

void FrameProcessor::pageSettled()
{
    throughBothQueues([this] { m_session.refreshVisibleRows(); });
}

// sync waits for the match queue, which is what allows the lambda to fill a local by reference. It
// does not wait for the sample queue; call drain first when the last samples must be in the image.
std::optional<QImage> FrameProcessor::finalImage()
{
    QColorSpace colorSpace;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.colorSpace)
            colorSpace = *m_state.colorSpace;
    }
    std::optional<QImage> image;
    m_matchQueue->sync([&] { image = m_session.makeImage(colorSpace); });
    return image;
}

// The session's figures are fetched before m_mutex is taken. Holding the lock during sync would
// block a matchPending ahead in the queue, and neither side could go on.
FrameProcessor::Summary FrameProcessor::summary()
{
    Summary summary;
    m_matchQueue->sync([&] {
        summary.bands = m_session.bands();
        summary.columns = m_session.columns();
        summary.mismatchedFrames = m_session.mismatchedFrames();
        summary.doubts = m_session.doubts();
    });
    std::lock_guard lock(m_mutex);
    summary.frames = m_state.frames;
    summary.accepted = m_state.accepted;
    summary.unmatched = m_state.unmatched;
    summary.ambiguous = m_state.ambiguous;
    summary.noMatch = m_state.noMatch;
    summary.scrolledBack = m_state.scrolledBack;
    // Without a match the mean keeps its default instead of dividing by 0. Matches of 2, 3 and 7
    // ms give a mean of 4.
    if (m_state.matched >= 1)
        summary.meanMatchMilliseconds = milliseconds(m_state.matchTime) / m_state.matched;
    summary.longestMatchMilliseconds = milliseconds(m_state.longestMatch);
    summary.limitReached = m_state.limitReached;
    summary.unmatchedAtEnd = m_state.unmatchedInARow;
    return summary;
}

// MARK: - Stream output

/// Takes the stream's frames to the processor's sample queue and reports a stream that stopped by itself. Once
/// closed it takes nothing more, so that the processor's work can end while the stream still winds down.
class ScrollingCapture::Output final : public Screen::ScreenStreamOutput {
public:
    Output(FrameProcessor* processor, std::function<void(const ScrollingCaptureError&)> interrupted)
        : m_processor(processor)
        , m_interrupted(std::move(interrupted))
    {
    }

    // Shares its lock with streamDidOutputScreen, so once this returns no further sample is posted
    // and a drain started afterwards sees the last one.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_processor = nullptr;
    }

    void streamDidOutputScreen(const Screen::ScreenSample& sample) override
    {
        std::lock_guard lock(m_mutex);
        FrameProcessor* processor = m_processor;
        if (!processor)
            return;
        // An idle sample means the picture did not change: only its notches and its time go on, as
        // a rest.
        if (sample.status == Screen::FrameStatus::idle) {
            const int notches = sample.wheelNotches;
            const double seconds = sample.presentationTime.seconds();
            processor->sampleQueue().post([processor, notches, seconds] { processor->receiveRest(notches, seconds); });
            return;
        }
        if (sample.status != Screen::FrameStatus::complete && sample.status != Screen::FrameStatus::started)
            return;
        if (sample.frame.data.isNull())
            return;
        // The sample is copied into the job, since the reference is good for the length of this
        // call only.
        processor->sampleQueue().post([processor, sample] { processor->receive(sample); });
    }

    void streamDidStop(const Screen::ScreenError& error) override { m_interrupted(ScrollingCaptureError::from(error)); }

private:
    std::mutex m_mutex;
    FrameProcessor* m_processor;
    std::function<void(const ScrollingCaptureError&)> m_interrupted;
};

// MARK: - Capture

ScrollingCapture::Services ScrollingCapture::Services::system()
{
    Services services;
    services.shareableContent = []() -> QCoro::Task<Screen::ShareableContent> {
        auto reading = Async::onWorker([] { return Screen::makeX11ScreenSource()->shareableContent(false); });
        co_return co_await reading;
    };
    services.makeStream = &Screen::makeX11ScreenStream;
    // Our windows are painted over with what lies below them, which takes Composite and Render.
    services.canLeaveOutWindows = &Screen::canLeaveOutOwnWindows;
    return services;
}

ScrollingCapture::ScrollingCapture(ScrollingArea area, std::optional<int> maximumHeight, int previewWidth,
    QSet<quint32> includedOwnWindows, qint32 ownProcessID, Services services, QObject* parent)
    : QObject(parent)
    , m_area(std::move(area))
    , m_services(std::move(services))
    , m_includedOwnWindows(std::move(includedOwnWindows))
    , m_ownProcessID(ownProcessID)
{
    ScrollingSession session({}, maximumHeight);
    // The left-out strip is 16 points wide, in pixels: 24 at scale 1.5, 32 at scale 2.
    session.setIgnoredTrailingColumns(int(std::lround(m_area.scale * 16)));
    const int pixelWidth = m_area.pixelWidth();
    // An area 1200 pixels wide with a preview width of 300 gives factor 4. A preview wider than
    // the area gives 1, and a width below 1 takes the area's whole width as the factor, which also
    // avoids dividing by 0.
    session.setPreviewFactor(previewWidth < 1 ? pixelWidth : std::max(1, pixelWidth / previewWidth));
    m_processor = std::make_unique<FrameProcessor>(std::move(session));
    QPointer<ScrollingCapture> self(this);
    // The processor calls this on its match queue. The queued call moves the work to the thread of
    // this object, where self tells whether the object still exists.
    m_processor->setOnProgress([self, context = this](const Progress& progress) {
        QMetaObject::invokeMethod(
            context,
            [self, progress] {
                if (!self)
                    return;
                self->m_hasFirstFrame = true;
                if (self->onProgress)
                    self->onProgress(progress);
            },
            Qt::QueuedConnection);
    });
}

// The order matters: the stream is stopped first, then a stop begun by finish is waited for, and
// only then is the processor destroyed, because the stream's output holds a plain pointer to it.
ScrollingCapture::~ScrollingCapture()
{
    // Nothing may reach the processor once it is gone.
    if (m_stream)
        m_stream->stopCapture();
    m_stream.reset();
    if (m_windingDown)
        m_windingDown->waitForFinished();
    m_processor->setOnProgress({});
    m_processor.reset();
}

QString ScrollingCapture::originText(const QPointF& origin)
{
    return QStringLiteral("(%1, %2)").arg(origin.x(), 0, 'f', 1).arg(origin.y(), 0, 'f', 1);
}

QCoro::Task<> ScrollingCapture::start()
{
    QPointer<ScrollingCapture> self(this);
    Screen::ShareableContent content;
    try {
        auto reading = m_services.shareableContent();
        content = co_await reading;
    } catch (...) {
        throw ScrollingCaptureError::from(std::current_exception());
    }
    // The owner may delete the capture during the wait, so members are not touched before this
    // check.
    if (!self)
        co_return;
    const bool displayFound = std::any_of(content.displays.begin(), content.displays.end(),
        [this](const Screen::Monitor& monitor) { return monitor.displayID == m_area.displayID; });
    if (!displayFound)
        throw ScrollingCaptureError::displayUnavailable();

    // Counts the included windows that are on the list now, for the log and m_keptOwnWindows. The
    // filter gets the whole set, listed or not.
    int kept = 0;
    for (const Screen::WindowEntry& window : std::as_const(content.windows))
        if (window.processID == m_ownProcessID && m_includedOwnWindows.contains(window.id))
            kept += 1;

    Screen::ContentFilter filter;
    filter.displayID = m_area.displayID;
    filter.excludedProcesses = { m_ownProcessID };
    filter.exceptedWindows = m_includedOwnWindows;

    Screen::StreamConfiguration configuration;
    configuration.size = QSize(m_area.pixelWidth(), m_area.pixelHeight());
    // The source rectangle is in points from the display's own corner, unlike pointRect, which
    // adds the display's origin. Pixel x 300 at scale 1.5 becomes 200.
    const QRectF pixels = m_area.pixelRect;
    configuration.sourceRect = QRectF(pixels.x() / m_area.scale, pixels.y() / m_area.scale,
        pixels.width() / m_area.scale, pixels.height() / m_area.scale);
    configuration.scale = m_area.scale;
    configuration.minimumFrameInterval = Media::MediaTime(1, 30);
    configuration.pixelFormat = Screen::ScreenFrame::PixelFormat::bgra32;
    configuration.showsCursor = false;
    configuration.showMouseClicks = false;
    configuration.queueDepth = 5;
    // A page repainted in pieces would be matched half old, half new.
    configuration.quietPeriod = Media::MediaTime(8, 1000);
    // Where rows repeat, a page that rests is where the wheel sent it; a smoothly scrolling one rests only once
    // it has eased there.
    configuration.restAfter = Media::MediaTime(250, 1000);

    auto output = std::make_shared<Output>(m_processor.get(), [self, context = this](const ScrollingCaptureError& error) {
        QMetaObject::invokeMethod(
            context,
            [self, error] {
                if (self)
                    self->interrupted(error);
            },
            Qt::QueuedConnection);
    });
    std::shared_ptr<Screen::ScreenStream> stream;
    try {
        // The stream gets a plain pointer to the output, so the shared pointer has to live as long
        // as the stream runs; m_output takes it over below.
        stream = m_services.makeStream(filter, configuration, output.get());
        if (!stream)
            throw ScrollingCaptureError::system(QStringLiteral("X11"), 0);
        auto starting = Async::onWorker([stream] { stream->startCapture(); });
        co_await starting;
    } catch (...) {
        throw ScrollingCaptureError::from(std::current_exception());
    }
    // The stream is not in m_stream yet, so nobody else would stop it.
    if (!self) {
        stream->stopCapture();
        co_return;
    }
    // From here on interrupted() accepts errors; with m_stream empty it ignores them.
    m_stream = stream;
    m_output = output;
    m_keptOwnWindows = kept;
    // Every window of ours, shown now or later, stays out while the stream can paint over it.
    const bool leftOut = m_services.canLeaveOutWindows();
    if (log)
        log(QStringLiteral("Scrolling capture: stream started for display %1, %2×%3 px at %4, Vantorelle left out %5, "
                           "%6 own window(s) kept")
                .arg(m_area.displayID)
                .arg(m_area.pixelWidth())
                .arg(m_area.pixelHeight())
                .arg(originText(pixels.topLeft()), leftOut ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(kept));
}

// Returns normally both when a frame has come and when the limit has passed, so a return is no
// proof of a frame. A stream that broke off before the first frame ends the wait with its error.
QCoro::Task<> ScrollingCapture::waitForFirstFrame(Async::Clock& clock, Async::Duration limit, Async::CancellationToken token)
{
    using namespace std::chrono_literals;
    QPointer<ScrollingCapture> self(this);
    const Async::Instant deadline = clock.now() + limit;
    // Progress comes back on this thread, so looking now and then is enough: a first frame is in within a slot
    // or two, or after the stream has waited for the windows below ours to draw again.
    while (!m_hasFirstFrame && clock.now() < deadline) {
        if (m_interruption)
            throw *m_interruption;
        auto sleeping = clock.sleep(10ms, token);
        co_await sleeping;
        if (!self)
            co_return;
    }
}

QCoro::Task<> ScrollingCapture::stopStream()
{
    if (!m_stream)
        co_return;
    // Emptied before the wait, so that a second call returns at once and an error reported during
    // the stop is ignored by interrupted().
    std::shared_ptr<Screen::ScreenStream> stream = std::move(m_stream);
    m_stream.reset();
    auto stopping = Async::onWorker([stream] { stream->stopCapture(); });
    co_await stopping;
    // Released only after the stop, for the stream still points to the output until then.
    m_output.reset();
}

QCoro::Task<ScrollingCapture::Result> ScrollingCapture::finish()
{
    // The image goes to the encoder while the stream winds down: once the stream's output takes nothing more, the
    // frames it delivered are all there is to match.
    if (m_stream) {
        if (m_output)
            m_output->close();
        std::shared_ptr<Screen::ScreenStream> stream = std::move(m_stream);
        std::shared_ptr<Output> output = std::move(m_output);
        m_stream.reset();
        m_output.reset();
        // The job holds the stream and its output until stopCapture has returned. The future is
        // kept for stopped() and the destructor.
        m_windingDown = QtConcurrent::run([stream, output] { stream->stopCapture(); });
    }
    auto draining = m_processor->drain();
    co_await draining;
    // Read after the drain, so the last delivered frames are in it. Without a single usable frame
    // there is no image, and the caller gets noFrames.
    std::optional<QImage> image = m_processor->finalImage();
    if (!image || image->isNull())
        throw ScrollingCaptureError::noFrames();
    co_return Result { std::move(*image), m_processor->summary() };
}

// For callers that need the stream gone after finish; returns at once when finish had no stream to
// stop. The future is copied so that the wait does not lean on the member.
QCoro::Task<> ScrollingCapture::stopped()
{
    if (!m_windingDown)
        co_return;
    QFuture<void> windingDown = *m_windingDown;
    co_await windingDown;
}

// Stops the stream before draining, so that no new samples keep arriving behind the drain. Unlike
// finish it waits for the stop itself and makes no image.
QCoro::Task<> ScrollingCapture::cancel()
{
    auto stopping = stopStream();
    co_await stopping;
    auto draining = m_processor->drain();
    co_await draining;
}

void ScrollingCapture::setExpectsStill(bool still)
{
    m_processor->setExpectsStill(still);
}

void ScrollingCapture::pageSettled()
{
    m_processor->pageSettled();
}

// Only the first error of a running stream is kept and passed on. After finish or stopStream has
// emptied m_stream, a late one is dropped, since the end was asked for.
void ScrollingCapture::interrupted(const ScrollingCaptureError& error)
{
    if (m_interruption || !m_stream)
        return;
    m_interruption = error;
    if (onInterruption)
        onInterruption(error);
}
