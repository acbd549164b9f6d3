/*
 * Takes one screen recording from set-up to a finished or deleted file. Preparing it builds the
 * window filter, the screen stream and the sound captures around one output object, which posts
 * frames and sound to the writer's serial queue. Begin, pause, resume and finish read the host
 * clock on the calling thread and then run on that same queue, so the writer sees one ordered
 * sequence of work. Failures from other threads come back to the GUI thread through a shared
 * relay. A set m_stream marks the recording as live: without it, interruptions and window updates
 * are ignored.
 */
#include "RecordingKit/ScreenRecorder.h"

#include "CaptureKit/WindowExclusionPolicy.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Async/Run.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

using AudioSource = VideoFileWriter::AudioSource;
using Media::MediaTime;

namespace {

using namespace std::chrono_literals;

constexpr double soundRate = 48000;
constexpr double constantQuality = 0.6;
/// What the frames on their way from the screen to the encoder may take: each holds a whole picture, so a deep
/// queue of 4K frames costs hundreds of megabytes (and the time to lay them out before the first frame). Eight
/// frames of 1080p, three of 4K; never fewer than two, one grabbed while the other is encoded.
constexpr qint64 framesInFlightBytes = 100LL << 20;
constexpr int mostFramesInFlight = 8;

QString bool_(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString spokenSource(AudioSource source)
{
    return source == AudioSource::microphone ? QStringLiteral("the microphone") : QStringLiteral("the system");
}

} // namespace

/// The way back to the recorder from other threads: read and cleared on the GUI thread only, so a recorder that is
/// gone is simply not told.
struct ScreenRecorder::Relay {
    // Set by the recorder's constructor and nulled by its destructor. Callbacks share the relay
    // itself, so it can outlive the recorder.
    ScreenRecorder* recorder = nullptr;

    static void post(const std::shared_ptr<Relay>& relay, std::function<void(ScreenRecorder&)> action)
    {
        // The call is aimed at the application object, not at the recorder, which may be gone by
        // the time it runs. Being queued, the action runs later from the event loop, even when
        // posted from the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [relay, action = std::move(action)] {
                // Tested when the action runs, not when it is posted, because the recorder can be
                // destroyed in between.
                if (relay->recorder)
                    action(*relay->recorder);
            },
            Qt::QueuedConnection);
    }
};

// MARK: Stream output

class ScreenRecorder::StreamOutput::Sound final : public Audio::SoundCaptureOutput {
public:
    Sound(std::shared_ptr<VideoFileWriter> writer, AudioSource source,
        std::function<void(AudioSource, const QString&)> failed)
        : m_writer(std::move(writer))
        , m_source(source)
        , m_failed(std::move(failed))
    {
    }

    void soundCaptured(const Media::SampleBuffer& buffer) override
    {
        // A buffer without sound is dropped here; everything else is judged by the writer.
        if (buffer.sampleCount <= 0 || buffer.buffers.isEmpty())
            return;
        // The lambda holds its own buffer object and a share of the writer, so neither depends on
        // this object still being there when the queue gets to the work.
        m_writer->queue()->post([writer = m_writer, buffer, source = m_source] { writer->appendAudio(buffer, source); });
    }

    void soundCaptureFailed(const QString& reason) override
    {
        if (m_failed)
            m_failed(m_source, reason);
    }

private:
    std::shared_ptr<VideoFileWriter> m_writer;
    AudioSource m_source;
    std::function<void(AudioSource, const QString&)> m_failed;
};

// Both sounds are given m_writer and not the parameter, which has been moved from by then. This
// relies on m_writer being declared before them, since members are initialised in order of
// declaration.
ScreenRecorder::StreamOutput::StreamOutput(std::shared_ptr<VideoFileWriter> writer,
    std::function<void(const RecordingError&)> interrupted,
    std::function<void(AudioSource, const QString&)> soundFailed)
    : m_writer(std::move(writer))
    , m_interrupted(std::move(interrupted))
    , m_microphone(std::make_unique<Sound>(m_writer, AudioSource::microphone, soundFailed))
    , m_system(std::make_unique<Sound>(m_writer, AudioSource::system, soundFailed))
{
}

// Defined here and not in the header, because destroying the two unique_ptr members needs the
// complete Sound type.
ScreenRecorder::StreamOutput::~StreamOutput() = default;

// The pointer stays owned by this output, so the output has to outlive every capture that was
// given one.
Audio::SoundCaptureOutput* ScreenRecorder::StreamOutput::sound(AudioSource source)
{
    return source == AudioSource::microphone ? m_microphone.get() : m_system.get();
}

bool ScreenRecorder::StreamOutput::isUsableFrame(const Screen::ScreenSample& sample)
{
    const Screen::ScreenFrame& frame = sample.frame;
    // The data must hold all rows, since the pixel buffer built from it is given only an address
    // and these sizes. A frame of 1080 rows at 7680 bytes per row needs at least 8,294,400 bytes.
    if (frame.data.isEmpty() || frame.width <= 0 || frame.height <= 0
        || frame.pixelFormat != Screen::ScreenFrame::PixelFormat::bgra32
        || frame.data.size() < frame.bytesPerRow * frame.height)
        return false;
    return sample.status == Screen::FrameStatus::complete || sample.status == Screen::FrameStatus::started;
}

void ScreenRecorder::StreamOutput::streamDidOutputScreen(const Screen::ScreenSample& sample)
{
    // Everything, the frame check included, runs on the writer's queue, which keeps the stream's
    // thread free. The captured sample keeps its frame data for as long as the work waits.
    m_writer->queue()->post([writer = m_writer, sample, interrupted = m_interrupted] {
        if (!isUsableFrame(sample))
            return;
        Media::VideoSample video;
        video.pixels = Media::PixelBuffer { reinterpret_cast<const uchar*>(sample.frame.data.constData()),
            sample.frame.bytesPerRow, sample.frame.width, sample.frame.height, sample.storage };
        video.timing.presentationTimeStamp = sample.presentationTime;
        // Told to the writer before the frame itself, as the undelivered frames came before it.
        writer->countUndelivered(sample.undeliveredBefore, sample.presentationTime);
        writer->appendVideo(video);
        // The writer does not call back when it fails; it is asked here after each usable frame.
        // The sound path does not ask.
        if (const auto failure = writer->takeFailure())
            interrupted(*failure);
    });
}

void ScreenRecorder::StreamOutput::streamDidStop(const Screen::ScreenError& error)
{
    // Wrapped as an exception so that a stream that stops by itself goes through the same mapping
    // as an error thrown while starting.
    m_interrupted(mapStreamError(std::make_exception_ptr(error)));
}

// MARK: Recorder

ScreenRecorder::Services ScreenRecorder::Services::system()
{
    Services services;
    // This lambda is a coroutine and captures nothing, so nothing it uses after the co_await
    // depends on the lambda object still existing.
    services.shareableContent = []() -> QCoro::Task<Screen::ShareableContent> {
        auto reading = Async::onWorker([] { return Screen::makeX11ScreenSource()->shareableContent(false); });
        co_return co_await reading;
    };
    services.makeStream = &Screen::makeX11ScreenStream;
    services.makeSoundCapture = [](const Audio::SoundCaptureRequest& request, Audio::SoundCaptureOutput* output) {
        return Audio::makePulseSoundCapture(request, output);
    };
    services.makeQueue = [](const QString& label) {
        return std::make_shared<Async::SerialQueue>(label, QThread::TimeCriticalPriority);
    };
    services.writer.assetWriters = Media::makeFFmpegAssetWriterFactory();
    services.levels = WindowLevels::current();
    return services;
}

ScreenRecorder::ScreenRecorder(const RecordingTarget& target, const RecordingPreferences& preferences,
    const CaptureOptions& options, const QUrl& url, std::optional<QString> microphoneID, qint32 ownProcessID,
    Services services)
    : m_target(target)
    , m_videoSize(target.videoSize(preferences.resolution))
    , m_preferences(preferences)
    , m_microphoneID(std::move(microphoneID))
    , m_ownProcessID(ownProcessID)
    , m_options(options)
    , m_services(std::move(services))
    , m_relay(std::make_shared<Relay>())
{
    // Nobody else holds the relay yet, so if both attempts below fail and the constructor throws,
    // no callback is left with a pointer to a recorder that never came to be.
    m_relay->recorder = this;
    QList<AudioSource> sources;
    // Whether there is an ID decides, not what it says: only nullopt means recording without a
    // microphone.
    if (m_microphoneID)
        sources.append(AudioSource::microphone);
    if (m_preferences.recordsSystemAudio)
        sources.append(AudioSource::system);
    const int frameRate = m_preferences.frameRate == RecordingFrameRate::thirty ? 30 : 60;
    auto queue = m_services.makeQueue(AppInfo::bundleIdentifier() + QStringLiteral(".recording"));
    // Only a RecordingError leads to the second attempt, which reuses the same size, sources and
    // queue. An error from that one leaves the constructor.
    try {
        m_writer = VideoFileWriter::make(url, m_videoSize.width(), m_videoSize.height(), frameRate, sources,
            VideoFileWriter::Encoding::constantQuality(constantQuality), queue, m_services.writer);
    } catch (const RecordingError&) {
        m_writer = VideoFileWriter::make(url, m_videoSize.width(), m_videoSize.height(), frameRate, sources,
            VideoFileWriter::Encoding::averageBitRate(), queue, m_services.writer);
    }
}

ScreenRecorder::~ScreenRecorder()
{
    // Comes first, so that actions already posted to the GUI thread find no recorder when their
    // turn comes.
    m_relay->recorder = nullptr;
    // Dropped while still streaming: nothing may call into the output once it is gone.
    if (m_stream)
        m_stream->stopCapture();
    // Members are destroyed in reverse order of declaration, so m_output goes before m_sound and
    // m_stream, which were both given raw pointers into it. They have to be stopped here, before
    // that begins.
    for (const auto& capture : m_sound)
        capture->stop();
}

void ScreenRecorder::emitLog(const QString& line) const
{
    if (log)
        log(line);
}

RecordingError ScreenRecorder::mapStreamError(std::exception_ptr error)
{
    // Rethrowing is the way to look inside an exception_ptr. Whatever is not a screen error, such
    // as the displayUnavailable that prepare throws itself or an error shareableContent has
    // already mapped, ends in the last handler.
    try {
        std::rethrow_exception(error);
    } catch (const Screen::ScreenError& screenError) {
        // The two codes have their meaning only within the stream domain. The same number from
        // another domain is passed on as a system error with its domain and code.
        if (screenError.domain() == Screen::ScreenError::streamDomain) {
            if (screenError.code() == Screen::ScreenError::userDeclined)
                return RecordingError::permissionDenied();
            if (screenError.code() == Screen::ScreenError::noDisplay)
                return RecordingError::displayUnavailable();
        }
        return RecordingError::system(screenError.domain(), screenError.code());
    } catch (...) {
        return RecordingError::from(std::current_exception());
    }
}

QCoro::Task<Screen::ShareableContent> ScreenRecorder::shareableContent()
{
    std::exception_ptr failure;
    try {
        auto reading = m_services.shareableContent();
        co_return co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    throw mapStreamError(failure);
}

std::optional<Screen::Monitor> ScreenRecorder::display(const Screen::ShareableContent& content) const
{
    // Looks the target's display up in freshly read content. Finding none makes prepare fail,
    // while keepOwnWindows just leaves the filter in force.
    for (const Screen::Monitor& display : content.displays)
        if (display.displayID == m_target.displayID)
            return display;
    return std::nullopt;
}

ScreenRecorder::Filter ScreenRecorder::contentFilter(
    const Screen::ShareableContent& content, const Screen::Monitor& display) const
{
    const WindowExclusionPolicy policy { m_options, m_ownProcessID, m_services.levels };
    QSet<QString> excludedBundles;
    if (m_options.hideDesktopIcons)
        excludedBundles.insert(WindowExclusionPolicy::finderBundleID);
    if (m_options.hideDesktopWidgets)
        excludedBundles.insert(WindowExclusionPolicy::widgetsBundleID);

    // The applications are the owners of the windows, with the app itself always among them: X11 lists no window
    // for its tray icon, yet it runs, and a window it opens later must stay out of the picture as well.
    Filter result;
    result.excludedApps.insert(m_ownProcessID);
    for (const Screen::WindowEntry& window : content.windows) {
        // One window of a matching class brings in its whole process, so that process's other
        // windows are left out too unless the second loop keeps them.
        if (window.processID && window.ownerClass && excludedBundles.contains(*window.ownerClass))
            result.excludedApps.insert(*window.processID);
    }
    // A second pass is needed because a process may be added by a window that comes late in the
    // list; its earlier windows must be judged as well.
    for (const Screen::WindowEntry& window : content.windows) {
        if (!window.processID || !result.excludedApps.contains(*window.processID))
            continue;
        const WindowInfo info { window.id, window.layer, window.ownerClass, window.processID };
        // Kept windows are the exceptions to the excluded applications. If the app owns windows 7
        // and 9 and the policy excludes only 9, the set becomes {7}.
        if (!policy.excludes(info))
            result.keptWindows.insert(window.id);
    }
    // The two sets are also returned beside the filter, as the filter key and the log lines are
    // made from them.
    result.filter = Screen::ContentFilter { display.displayID, result.excludedApps, result.keptWindows };
    return result;
}

Screen::StreamConfiguration ScreenRecorder::streamConfiguration() const
{
    Screen::StreamConfiguration configuration;
    configuration.size = m_videoSize;
    configuration.sourceRect = m_target.pointRect();
    configuration.scale = m_target.scale;
    configuration.minimumFrameInterval
        = MediaTime(1, m_preferences.frameRate == RecordingFrameRate::thirty ? 30 : 60);
    configuration.pixelFormat = Screen::ScreenFrame::PixelFormat::bgra32;
    configuration.colorSpaceName = QStringLiteral("sRGB");
    configuration.showsCursor = m_preferences.showsPointer;
    configuration.showMouseClicks = m_preferences.showsClicks;
    // Counted from the target's own pixels at four bytes each, not from the video size, which may
    // differ.
    const qint64 frameBytes = qint64(m_target.pixelWidth()) * m_target.pixelHeight() * 4;
    // The budget is 104,857,600 bytes. A 1920×1080 frame takes 8,294,400, which gives 12 and is
    // cut to 8; a 3840×2160 frame takes 33,177,600 and gives 3; a 7680×4320 frame gives 0 and is
    // raised to 2. The inner max keeps an empty target from dividing by zero.
    configuration.queueDepth
        = int(std::clamp<qint64>(framesInFlightBytes / std::max<qint64>(1, frameBytes), 2, mostFramesInFlight));
    return configuration;
}

QCoro::Task<> ScreenRecorder::prepare()
{
    std::exception_ptr failure;
    // Declared before the stream and the captures, so when prepare throws it is destroyed after
    // them. Both are handed raw pointers into it.
    std::shared_ptr<StreamOutput> output;
    std::shared_ptr<Screen::ScreenStream> stream;
    std::vector<std::shared_ptr<Audio::SoundCapture>> captures;
    Filter filter;
    try {
        auto reading = shareableContent();
        const Screen::ShareableContent content = co_await reading;
        const auto chosen = display(content);
        if (!chosen)
            throw RecordingError::displayUnavailable();
        filter = contentFilter(content, *chosen);
        // Remembered so that keepOwnWindows can tell whether a rebuilt filter differs from the one
        // in force.
        m_filterKey = FilterKey { filter.excludedApps, filter.keptWindows };

        // The callbacks take the relay and not this: they are called on other threads and may come
        // after the recorder is gone.
        auto relay = m_relay;
        output = std::make_shared<StreamOutput>(
            m_writer,
            [relay](const RecordingError& error) {
                Relay::post(relay, [error](ScreenRecorder& recorder) { recorder.interrupt(error); });
            },
            [relay](AudioSource source, const QString& reason) {
                Relay::post(relay, [source, reason](ScreenRecorder& recorder) { recorder.soundFailed(source, reason); });
            });
        stream = m_services.makeStream(filter.filter, streamConfiguration(), output.get());
        for (AudioSource source : m_writer->audioSources()) {
            const Audio::SoundCaptureRequest request = source == AudioSource::microphone
                ? Audio::SoundCaptureRequest { m_microphoneID.value_or(QString()), soundRate, 1, true }
                : Audio::SoundCaptureRequest { QString(), soundRate, 2, false };
            // Only made here. They start further down, once the screen stream runs, so a failed
            // start leaves no running sound behind.
            captures.push_back(m_services.makeSoundCapture(request, output->sound(source)));
        }
        // Started on a worker so that the GUI thread does not wait for it. An exception thrown
        // there comes out of the co_await and lands in the handler below.
        auto starting = Async::onWorker([stream] { stream->startCapture(); });
        co_await starting;
    } catch (...) {
        // Only stored, because C++ allows no co_await inside a handler and the clean-up has to
        // wait for the queue.
        failure = std::current_exception();
    }
    if (failure) {
        // Mapped before the next suspension. The cancel then runs on the writer's queue, behind
        // any frame already posted there.
        const RecordingError error = mapStreamError(failure);
        // Nothing will be recorded into the file: it goes now, whichever step failed.
        auto cancelling = m_writer->queue()->run([writer = m_writer] { writer->cancel(); });
        co_await cancelling;
        throw error;
    }
    // A sound server that fails never stops the recording: its failure arrives as a log line.
    for (const auto& capture : captures)
        capture->start();
    // Handed over only once capture has started. Until then hasStream is false and keepOwnWindows
    // returns at once.
    m_stream = std::move(stream);
    m_sound = std::move(captures);
    m_output = std::move(output);

    QStringList sources;
    for (AudioSource source : m_writer->audioSources())
        sources.append(VideoFileWriter::rawValue(source));
    const int frameRate = m_preferences.frameRate == RecordingFrameRate::thirty ? 30 : 60;
    // Each arg call fills the lowest numbered place still open, so the calls must follow the order
    // %1 to %14. The calls with two or three strings fill their places in one pass, so a percent
    // sign in one value is not taken for a place by the next.
    emitLog(QStringLiteral("Recording: stream started for display %1, %2×%3 px at %4, video %5×%6 px (%7), %8, %9 fps, "
                           "pointer %10, clicks %11, Vantorelle left out %12, %13 own window(s) kept, sound %14")
                .arg(m_target.displayID)
                .arg(m_target.pixelWidth())
                .arg(m_target.pixelHeight())
                .arg(SwiftText::point(m_target.pixelRect.topLeft()))
                .arg(m_videoSize.width())
                .arg(m_videoSize.height())
                .arg(m_preferences.resolution.rawValue(), m_writer->encoding().text())
                .arg(frameRate)
                .arg(bool_(m_preferences.showsPointer), bool_(m_preferences.showsClicks),
                    bool_(filter.excludedApps.contains(m_ownProcessID)))
                .arg(filter.keptWindows.size())
                .arg(sources.isEmpty() ? QStringLiteral("none") : sources.join(QStringLiteral(" and "))));
}

QCoro::Task<> ScreenRecorder::waitForFirstFrame(Async::Duration timeout)
{
    Async::Clock& clock = *m_services.writer.clock;
    const Async::Instant deadline = clock.now() + timeout;
    for (;;) {
        // Asked on the queue because the writer's state is used there. The question comes before
        // the deadline test, so even a zero timeout asks once.
        auto asking = m_writer->queue()->run([writer = m_writer] { return writer->hasFrame(); });
        if (co_await asking)
            co_return;
        // Running out of time is no error, and the caller is not told which of the two ended the
        // wait. With a timeout of 25 ms the writer is asked at about 0, 10, 20 and 30 ms, so the
        // wait can run slightly past the deadline.
        if (!(clock.now() < deadline))
            co_return;
        // A sleep that throws only leads to the next question; the deadline still ends the loop.
        try {
            auto sleeping = clock.sleep(10ms);
            co_await sleeping;
        } catch (...) {
        }
    }
}

QCoro::Task<> ScreenRecorder::begin()
{
    // Read before the work is queued, so time zero is the moment of the call. If the queue is 80
    // ms behind, the recording does not start 80 ms late.
    const MediaTime now = m_services.writer.hostNow();
    auto starting = m_writer->queue()->run([writer = m_writer, now] { writer->start(now); });
    co_await starting;
}

QCoro::Task<bool> ScreenRecorder::pause()
{
    // The pause carries the time of the call, however long the queue takes to reach it. The result
    // is the writer's own answer, false when it refuses.
    const MediaTime now = m_services.writer.hostNow();
    auto pausing = m_writer->queue()->run([writer = m_writer, now] { return writer->pause(now); });
    co_return co_await pausing;
}

QCoro::Task<bool> ScreenRecorder::resume()
{
    // Taken at the call as in pause, so the length of a pause does not depend on how busy the
    // queue was at either end.
    const MediaTime now = m_services.writer.hostNow();
    auto resuming = m_writer->queue()->run([writer = m_writer, now] { return writer->resume(now); });
    co_return co_await resuming;
}

QCoro::Task<QMap<AudioSource, VideoFileWriter::AudioArrival>> ScreenRecorder::audioArrival()
{
    // Runs behind the sound buffers already posted, so the answer takes them into account.
    auto asking = m_writer->queue()->run([writer = m_writer] { return writer->audioArrival(); });
    co_return co_await asking;
}

QCoro::Task<> ScreenRecorder::keepOwnWindows(QSet<quint32> windows)
{
    // One refresh at a time: a call that comes during another returns without storing its windows.
    // The owner can see this from isRefreshing.
    if (!m_stream || m_isRefreshing)
        co_return;
    // Remembered for the comparison after the wait, during which stopStream may clear m_stream.
    const std::shared_ptr<Screen::ScreenStream> current = m_stream;
    const bool unchanged = windows == m_options.includedOwnWindows;
    // Stored before the filter is built, because contentFilter reads the windows to keep from
    // m_options.
    m_options.includedOwnWindows = windows;
    // With a hide option the desktop's own windows enter the key, so the filter is rebuilt on every request.
    if (unchanged && !m_options.hideDesktopIcons && !m_options.hideDesktopWidgets)
        co_return;
    m_isRefreshing = true;
    std::optional<Screen::ShareableContent> content;
    // A failed reading is not reported: content stays empty, no display is chosen and the filter
    // in force remains.
    try {
        auto reading = shareableContent();
        content = co_await reading;
    } catch (...) {
    }
    const auto chosen = content ? display(*content) : std::nullopt;
    if (chosen) {
        const Filter filter = contentFilter(*content, *chosen);
        const FilterKey key { filter.excludedApps, filter.keptWindows };
        // Updates only when the sets really changed and the stream is still the one this call
        // began with; it may have been stopped while the content was read.
        if (!(m_filterKey && *m_filterKey == key) && m_stream && m_stream == current) {
            m_filterKey = key;
            auto relay = m_relay;
            m_stream->updateContentFilter(filter.filter, [relay](std::optional<Screen::ScreenError> error) {
                if (!error)
                    return;
                // Turned into a string here, since the text belongs to the error object, which
                // need not live until the GUI thread runs the action.
                const QString text = QString::fromUtf8(error->what());
                Relay::post(relay, [text](ScreenRecorder& recorder) {
                    recorder.emitLog(QStringLiteral("Recording: couldn't update the windows it keeps: ") + text);
                });
            });
            emitLog(QStringLiteral("Recording: now keeps %1 own window(s)").arg(filter.keptWindows.size()));
        }
    }
    // Reached after a failed reading too, because the handler above swallows it. If the flag
    // stayed set, every later call would return at the top.
    m_isRefreshing = false;
}

QCoro::Task<VideoFileWriter::Summary> ScreenRecorder::finish()
{
    // The end is the moment of the call, not the moment the queue gets to it.
    const MediaTime now = m_services.writer.hostNow();
    std::optional<VideoFileWriter::Summary> summary;
    std::exception_ptr failure;
    try {
        auto finishing = m_writer->queue()->runTask<VideoFileWriter::Summary>(
            [writer = m_writer, now] { return writer->finish(now); });
        summary = co_await finishing;
    } catch (...) {
        // Kept until the stream has been stopped, so a writer that fails does not leave the
        // capture running.
        failure = std::current_exception();
    }
    // The stream runs until the writer is done, so late sound still arrives.
    auto stopping = stopStream();
    co_await stopping;
    if (failure)
        throw RecordingError::from(failure);
    // The summary is set here: without a failure, the assignment after the co_await has run.
    co_return std::move(*summary);
}

QCoro::Task<> ScreenRecorder::discard()
{
    // The reverse order of finish: with the stream stopped first, the cancel is queued behind the
    // last frames. Without a stream this step returns at once and the file is still cancelled.
    auto stopping = stopStream();
    co_await stopping;
    auto cancelling = m_writer->queue()->run([writer = m_writer] { writer->cancel(); });
    co_await cancelling;
}

QCoro::Task<> ScreenRecorder::stopStream()
{
    // Makes a second call harmless, for example a discard after finish.
    if (!m_stream)
        co_return;
    // Cleared first: from now on interruptions are ignored.
    std::shared_ptr<Screen::ScreenStream> stream = std::move(m_stream);
    m_stream.reset();
    // Taken out of the member before the wait, so that the recorder no longer refers to captures
    // that are being stopped.
    std::vector<std::shared_ptr<Audio::SoundCapture>> captures = std::move(m_sound);
    m_sound.clear();
    auto stopping = stopAll(std::move(stream), std::move(captures));
    co_await stopping;
    // Released only after the stream and the captures have stopped, as they call into it until
    // then.
    m_output.reset();
}

QCoro::Task<> ScreenRecorder::stopAll(
    std::shared_ptr<Screen::ScreenStream> stream, std::vector<std::shared_ptr<Audio::SoundCapture>> captures)
{
    // Stopping may take time, so it runs on a worker. The lambda shares ownership of the stream
    // and the captures and uses nothing of the recorder.
    auto stopping = Async::onWorker([stream, captures] {
        stream->stopCapture();
        for (const auto& capture : captures)
            capture->stop();
    });
    co_await stopping;
}

void ScreenRecorder::interrupt(const RecordingError& error)
{
    // Passes on the first interruption only, and none once stopStream has taken the stream. A
    // writer that fails may report again with later frames, so repeats have to be expected.
    if (m_interrupted || !m_stream)
        return;
    // Set before the callback, so that an interruption arriving while the owner reacts is not
    // reported twice. The stream is not stopped here; that is left to the owner.
    m_interrupted = true;
    if (onInterruption)
        onInterruption(error);
}

void ScreenRecorder::soundFailed(AudioSource source, const QString& reason)
{
    // One line for one cause: without a sound server both sources fail alike.
    if (m_soundTroubles.contains(reason))
        return;
    // Remembered for the recorder's whole life and compared by text: the first source to fail is
    // the one named, and a different reason still gets its own line.
    m_soundTroubles.append(reason);
    emitLog(QStringLiteral("Recording: no sound from %1: %2").arg(spokenSource(source), reason));
}
