/*
 * Drives a ScreenRecorder through its life with fake screen, sound, file writer and clock, all on
 * the test's thread. A Rig builds the recorder and keeps hold of the fakes, so a test can push
 * frames, sound and errors into the outputs and look at what reached the writer. The usual order
 * is prepare(), begin(), optional pauses, then finish() or discard(). What an output receives is
 * posted to a queue, so drain() has to run before its effect can be checked. Asynchronous calls go
 * through settle(), which runs them against the fake clock.
 */
#include "Platform/Async/FakeClock.h"
#include "RecordingKit/ScreenRecorder.h"

#include "Platform/Audio/FakeSoundCapture.h"
#include "Platform/Media/FakeAssetWriter.h"
#include "Platform/Screen/FakeScreenStream.h"
#include "Settle.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using AudioSource = VideoFileWriter::AudioSource;
using Media::MediaTime;
using namespace std::chrono_literals;

namespace {

// Handed to the recorder as its own process ID, so windows listed under this number count as its
// own.
constexpr qint32 self = 4242;
constexpr quint32 displayID = 77;

// Builds a list entry with only the members these tests need. The process is optional, and it
// decides whether a window belongs to the recorder.
Screen::WindowEntry window(quint32 id, std::optional<qint32> process, int layer = 0)
{
    Screen::WindowEntry entry;
    entry.id = id;
    entry.processID = process;
    entry.layer = layer;
    return entry;
}

/// The frames the fake stream hands on: 4 × 2 pixels that stay valid for the test's life.
const QByteArray& pixels()
{
    static const QByteArray bytes(32, '\x40');
    return bytes;
}

Screen::ScreenSample sample(double seconds, Screen::FrameStatus status = Screen::FrameStatus::complete)
{
    Screen::ScreenSample s;
    // A row takes 16 bytes, 4 pixels of 4 bytes, so 2 rows use exactly the 32 bytes of pixels().
    s.frame = Screen::ScreenFrame { pixels(), 16, 4, 2, Screen::ScreenFrame::PixelFormat::bgra32 };
    s.presentationTime = MediaTime::fromSeconds(seconds, 1000);
    s.status = status;
    return s;
}

// Ten milliseconds of silent mono sound: 480 samples at 48000 Hz, 4 bytes for each float.
Media::SampleBuffer sound(double seconds)
{
    Media::SampleBuffer buffer;
    buffer.format.streamDescription = Media::AudioStreamBasicDescription::floatPlanar(48000, 1);
    buffer.sampleCount = 480;
    buffer.buffers = { Media::AudioBuffer { 1, QByteArray(480 * 4, '\0') } };
    buffer.timing.presentationTimeStamp = MediaTime::fromSeconds(seconds, 48000);
    return buffer;
}

/// One recorder over fakes on the test's own thread.
struct Rig {
    Async::FakeClock clock;
    // The time that stamps start, pause and finish. Tests set it by hand, and it is separate from
    // the fake clock, which only measures waits.
    MediaTime hostNow = MediaTime(100, 1);
    std::shared_ptr<Media::FakeAssetWriterFactory> assets = std::make_shared<Media::FakeAssetWriterFactory>();
    Screen::ShareableContent content;
    std::optional<Screen::ScreenError> lookupError;
    // Lets a test tell whether a call asked for the window list again or returned early.
    int lookups = 0;
    /// While set, a lookup waits for the fake clock this long.
    std::optional<Async::Duration> slowLookup;
    // Copied into the stream when the recorder makes it, so it has to be set before prepare().
    std::optional<Screen::ScreenError> startError;
    // The recorder lets go of its stream and captures once stopped; the rig keeps the fakes behind them.
    std::shared_ptr<Screen::FakeScreenStream> stream;
    QList<std::shared_ptr<Audio::FakeSoundCapture>> captures;
    QStringList lines;
    QList<RecordingError> interruptions;
    QString path;
    // Declared last and therefore destroyed first, while the clock, the lists and the other
    // members its callbacks use still exist. Those callbacks capture this, so a Rig must stay
    // where it was built.
    std::unique_ptr<ScreenRecorder> recorder;

    // The frame and scale shape only the recorded target. The display in the content list keeps
    // its fixed size and is there to be found by its ID.
    explicit Rig(RecordingPreferences preferences = {}, std::optional<QString> microphone = {},
        CaptureOptions options = {}, QRectF displayFrame = QRectF(0, 0, 1920, 1080), double scale = 1)
    {
        // Shared by the rigs in this process, so two of them in one test get different files.
        static int counter = 0;
        path = TestEnvironment::root() + QStringLiteral("/take-%1.mp4").arg(++counter);
        QFile file(path);
        // Opening creates the file, so a later check that it is gone proves the recorder deleted
        // it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        content.displays = { Screen::Monitor { displayID, QRect(0, 0, 1920, 1080), true, "one" } };
        // Windows 10 and 11 are the recorder's own, while 20 belongs to another process.
        content.windows = { window(10, self), window(11, self), window(20, 99) };
        recorder = std::make_unique<ScreenRecorder>(*RecordingTarget::wholeDisplay(displayID, displayFrame, scale),
            preferences, options, QUrl::fromLocalFile(path), microphone, self, services());
        // Set after construction, so lines holds nothing the constructor itself might log.
        recorder->log = [this](const QString& line) { lines.append(line); };
        recorder->onInterruption = [this](const RecordingError& error) { interruptions.append(error); };
    }

    // The callbacks read the rig's members when they are called, not now. That lets a test change
    // the content or an error after the recorder is built.
    ScreenRecorder::Services services()
    {
        ScreenRecorder::Services s;
        s.shareableContent = [this] { return lookup(this); };
        s.makeStream = [this](const Screen::ContentFilter& f, const Screen::StreamConfiguration& c,
                           Screen::ScreenStreamOutput* o) {
            // The rig keeps a shared pointer and hands the recorder a stream that leads to the
            // same fake, so it can still be inspected after the recorder has let go.
            stream = std::make_shared<Screen::FakeScreenStream>(f, c, o);
            stream->startError = startError;
            return Screen::FakeScreenStream::handing(stream);
        };
        s.makeSoundCapture = [this](const Audio::SoundCaptureRequest& r, Audio::SoundCaptureOutput* o) {
            // Appended in the order the recorder asks for them, which the tests rely on when they
            // index captures.
            captures.append(std::make_shared<Audio::FakeSoundCapture>(r, o));
            return Audio::FakeSoundCapture::handing(captures.last());
        };
        // Posted work runs on the test's thread once events are processed, so there is no second
        // thread to wait for.
        s.makeQueue = [](const QString& label) { return Async::SerialQueue::onCurrentThread(label); };
        s.writer = VideoFileWriter::Environment { assets, &clock, [this] { return hostNow; } };
        s.levels = WindowLevels { -45, 0, 20 };
        return s;
    }

    // A static coroutine with the rig as a parameter, so the pointer is kept in the coroutine's
    // own frame while it sleeps.
    static QCoro::Task<Screen::ShareableContent> lookup(Rig* rig)
    {
        ++rig->lookups;
        if (rig->slowLookup) {
            auto waiting = rig->clock.sleep(*rig->slowLookup);
            co_await waiting;
        }
        // Checked after the wait, so a lookup can be both slow and failing.
        if (rig->lookupError)
            throw *rig->lookupError;
        // A copy: QCoro moves from an lvalue that is co_returned.
        Screen::ShareableContent content = rig->content;
        co_return content;
    }

    // Returns what the task returns and lets its exception through, which fails() relies on.
    template <typename T>
    T settle(QCoro::Task<T> task)
    {
        return Settle::run(clock, std::move(task));
    }
    void settle(QCoro::Task<> task) { Settle::run(clock, std::move(task)); }

    // Hands back the error for comparison. If the task succeeds, the test is marked as failed and
    // a made-up error is returned, because the function has to return something. Exceptions of
    // other types pass through.
    RecordingError fails(QCoro::Task<> task)
    {
        try {
            settle(std::move(task));
        } catch (const RecordingError& error) {
            return error;
        }
        ADD_FAILURE() << "no error";
        return RecordingError::system("none", 0);
    }

    // The writer most recently made by the factory. It exists as soon as the Rig is built, since
    // the recorder sets up its writer in the constructor.
    Media::FakeAssetWriter& asset() const { return *assets->last; }
    /// Lets the queue run what the outputs posted.
    void drain() { QCoreApplication::processEvents(); }
};

// Turns on system sound only. The microphone comes from the Rig's own argument, so a test needs
// both to record two sources.
RecordingPreferences withBothSounds()
{
    RecordingPreferences preferences;
    preferences.frameRate = RecordingFrameRate::thirty;
    preferences.recordsSystemAudio = true;
    return preferences;
}

} // namespace

TEST(ScreenRecorder, PreparesTheStreamAndSaysWhatItRecords)
{
    // The set names the own windows to keep in the picture. Window 11 stays, while 10 is left out
    // with the rest of the process.
    Rig rig(withBothSounds(), QStringLiteral("usb-mic"), CaptureOptions { false, false, { 11 } });
    EXPECT_EQ(rig.recorder->audioSources(), (QList<AudioSource> { AudioSource::microphone, AudioSource::system }));
    // Read before prepare(), because the writer's settings are fixed at construction.
    EXPECT_EQ(rig.asset().settings.video.expectedFrameRate, 30);
    rig.settle(rig.recorder->prepare());

    ASSERT_TRUE(rig.stream);
    EXPECT_TRUE(rig.stream->started);
    // The recorder's process is excluded as a whole, with window 11 as the exception.
    EXPECT_EQ(rig.stream->filter, (Screen::ContentFilter { displayID, { self }, { 11 } }));
    EXPECT_EQ(rig.recorder->filterKey(), (ScreenRecorder::FilterKey { { self }, { 11 } }));
    EXPECT_EQ(rig.stream->configuration.minimumFrameInterval, MediaTime(1, 30));
    EXPECT_EQ(rig.stream->configuration.sourceRect, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(rig.stream->configuration.queueDepth, 8);
    // Captures follow the order of audioSources(): index 0 is the microphone and index 1 the
    // system sound.
    ASSERT_EQ(rig.captures.size(), 2);
    EXPECT_EQ(rig.captures[0]->request, (Audio::SoundCaptureRequest { "usb-mic", 48000, 1, true }));
    EXPECT_EQ(rig.captures[1]->request, (Audio::SoundCaptureRequest { "", 48000, 2, false }));
    EXPECT_TRUE(rig.captures[0]->started && rig.captures[1]->started);
    // The text is compared in full and must be the only line, so any change of wording or field
    // order has to be made here too.
    EXPECT_EQ(rig.lines, QStringList { "Recording: stream started for display 77, 1920×1080 px at (0.0, 0.0), video "
                                       "1920×1080 px (balanced), constant quality 0.6, 30 fps, pointer true, clicks "
                                       "true, Vantorelle left out true, 1 own window(s) kept, sound microphone and system" });

    // With default preferences and no microphone there is no capture at all, and the frame
    // interval follows the default 60 fps.
    Rig silent;
    silent.settle(silent.recorder->prepare());
    EXPECT_TRUE(silent.captures.isEmpty());
    EXPECT_EQ(silent.stream->configuration.minimumFrameInterval, MediaTime(1, 60));
    EXPECT_TRUE(silent.lines.first().endsWith(", 0 own window(s) kept, sound none"));
}

TEST(ScreenRecorder, LendsOutFewerFramesAtOnceTheLargerTheyAre)
{
    // Each frame on its way holds a whole picture of the recorded pixels.
    const struct {
        // In points. Multiplied by the scale it gives the pixels that decide the depth, so 3840 ×
        // 2160 at scale 1 and 1920 × 1080 at scale 2 both get 3.
        QRectF frame;
        double scale;
        int depth;
    } cases[] = {
        { QRectF(0, 0, 1280, 800), 1, 8 },
        { QRectF(0, 0, 1920, 1080), 1, 8 },
        { QRectF(0, 0, 2560, 1440), 1, 7 },
        { QRectF(0, 0, 3840, 2160), 1, 3 },
        { QRectF(0, 0, 1920, 1080), 2, 3 },
        { QRectF(0, 0, 5120, 2880), 1, 2 },
    };
    for (const auto& c : cases) {
        // No prepare() is needed, because the configuration can be worked out from the target
        // alone.
        Rig rig({}, {}, {}, c.frame, c.scale);
        EXPECT_EQ(rig.recorder->streamConfiguration().queueDepth, c.depth) << c.frame.width() << "×" << c.scale;
    }
}

TEST(ScreenRecorder, AFailedPrepareReportsWhyAndDeletesTheFile)
{
    struct Case {
        std::function<void(Rig&)> breakIt;
        RecordingError expected;
    };
    // The first three rows fail at the lookup or in its result, the last one only when the stream
    // starts. A declined request and a missing display get errors of their own, while the X11
    // error keeps its domain and code.
    const Case cases[] = {
        { [](Rig& r) { r.lookupError = Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::userDeclined); },
            RecordingError::permissionDenied() },
        { [](Rig& r) { r.lookupError = Screen::ScreenError(Screen::ScreenError::x11Domain, 8); },
            RecordingError::system(Screen::ScreenError::x11Domain, 8) },
        { [](Rig& r) { r.content.displays.clear(); }, RecordingError::displayUnavailable() },
        { [](Rig& r) { r.startError = Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay); },
            RecordingError::displayUnavailable() },
    };
    for (const Case& c : cases) {
        Rig rig;
        // Comes after construction and before prepare(), so the recorder is sound until it first
        // asks for the content.
        c.breakIt(rig);
        EXPECT_EQ(rig.fails(rig.recorder->prepare()), c.expected);
        EXPECT_FALSE(QFile::exists(rig.path));
        EXPECT_FALSE(rig.recorder->hasStream());
    }
}

// Follows one recording from 100 to 103 on the host clock, with a pause from 101 to 102.
TEST(ScreenRecorder, FramesAndSoundReachTheWriterFromTheStart)
{
    Rig rig(withBothSounds(), QStringLiteral("usb-mic"));
    rig.settle(rig.recorder->prepare());
    // No frame yet: the wait gives up after its time-out.
    const Async::Instant before = rig.clock.now();
    rig.settle(rig.recorder->waitForFirstFrame(1s));
    // Running out of time is no error: the call returns normally, at most 12 ms of fake time late.
    EXPECT_GE(rig.clock.now() - before, 1s);
    EXPECT_LE(rig.clock.now() - before, 1s + 12ms);

    // An idle sample carries no new picture, so it doesn't count as the first frame.
    rig.stream->output->streamDidOutputScreen(sample(99.5, Screen::FrameStatus::idle));
    rig.drain();
    EXPECT_FALSE(rig.recorder->writer()->hasFrame());
    rig.stream->output->streamDidOutputScreen(sample(99.6));
    const Async::Instant again = rig.clock.now();
    rig.settle(rig.recorder->waitForFirstFrame(1s));
    EXPECT_LT(rig.clock.now() - again, 20ms);

    rig.settle(rig.recorder->begin());
    // No frame has arrived since begin(), so this is the one from 99.6, kept back and written at
    // the start of the session.
    ASSERT_EQ(rig.asset().video.size(), 1);
    EXPECT_EQ(rig.asset().sessionStart, MediaTime(100, 1));
    EXPECT_EQ(rig.asset().video[0].pixels->width, 4);
    rig.captures[0]->output->soundCaptured(sound(100));
    // A buffer without samples is skipped, so the system track stays empty.
    rig.captures[1]->output->soundCaptured(Media::SampleBuffer {});
    rig.drain();
    EXPECT_EQ(rig.asset().audio[0].size(), 1);
    EXPECT_TRUE(rig.asset().audio[1].isEmpty());
    // Beats at which the screen changed and the stream fell behind are dropped frames, except in a pause.
    Screen::ScreenSample late = sample(100.5);
    late.undeliveredBefore = 3;
    rig.stream->output->streamDidOutputScreen(late);
    rig.drain();
    EXPECT_EQ(rig.recorder->writer()->dropped(), 3);

    rig.hostNow = MediaTime(101, 1);
    EXPECT_TRUE(rig.settle(rig.recorder->pause()));
    // Arrives during the pause, so its 2 undelivered beats must not be added. The summary below
    // still says 3.
    Screen::ScreenSample paused = sample(101.5);
    paused.undeliveredBefore = 2;
    rig.stream->output->streamDidOutputScreen(paused);
    rig.drain();
    // Already paused, so the call answers false and the pause keeps its beginning at 101.
    EXPECT_FALSE(rig.settle(rig.recorder->pause()));
    rig.hostNow = MediaTime(102, 1);
    EXPECT_TRUE(rig.settle(rig.recorder->resume()));
    EXPECT_FALSE(rig.settle(rig.recorder->resume()));
    rig.hostNow = MediaTime(103, 1);
    const auto summary = rig.settle(rig.recorder->finish());
    // From 100 to 103 are 3 seconds, less the 1 second paused.
    EXPECT_EQ(summary.duration, MediaTime(2, 1));
    EXPECT_EQ(summary.paused, MediaTime(1, 1));
    EXPECT_EQ(summary.dropped, 3);
    EXPECT_TRUE(rig.stream->stopped);
    EXPECT_TRUE(rig.captures[0]->stopped && rig.captures[1]->stopped);
    EXPECT_FALSE(rig.recorder->hasStream());
    // After finish() there is nothing left to pause, so the call is refused without throwing.
    EXPECT_FALSE(rig.settle(rig.recorder->pause()));
    rig.settle(rig.recorder->stopStream()); // a second stop does nothing
}

TEST(ScreenRecorder, TheOwnerHearsOfOneInterruptionWhileTheStreamRuns)
{
    Rig rig;
    rig.settle(rig.recorder->prepare());
    rig.settle(rig.recorder->begin());
    // The writer fails: only the first failing frame reports it.
    rig.asset().failWith(Media::MediaError(Media::MediaError::posixDomain, 27));
    rig.stream->output->streamDidOutputScreen(sample(100.1));
    rig.stream->output->streamDidOutputScreen(sample(100.2));
    rig.drain();
    // A second pass, so that work posted during the first one gets to run as well.
    rig.drain();
    ASSERT_EQ(rig.interruptions.size(), 1);
    EXPECT_EQ(rig.interruptions[0], RecordingError::system(Media::MediaError::posixDomain, 27));
    // The stream stopping is a second cause of trouble, but the owner has already been told once.
    rig.stream->output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
    rig.drain();
    EXPECT_EQ(rig.interruptions.size(), 1);

    // A new rig, because the first has used up its one report. Here begin() is never called, which
    // shows that interruptions are heard from prepare() on.
    Rig other;
    other.settle(other.recorder->prepare());
    auto* output = other.stream->output;
    output->streamDidStop(Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::noDisplay));
    other.drain();
    ASSERT_EQ(other.interruptions.size(), 1);
    EXPECT_EQ(other.interruptions[0], RecordingError::displayUnavailable());

    // An error that arrives once the stream is being stopped is not heard.
    Rig stopped;
    stopped.settle(stopped.recorder->prepare());
    // Only posted at this point. There is deliberately no drain() before discard(), so the error
    // is delivered while the stream is already being stopped.
    stopped.stream->output->streamDidStop(
        Screen::ScreenError(Screen::ScreenError::streamDomain, Screen::ScreenError::userDeclined));
    auto discarding = stopped.recorder->discard();
    stopped.drain();
    stopped.settle(std::move(discarding));
    EXPECT_TRUE(stopped.interruptions.isEmpty());
    EXPECT_FALSE(QFile::exists(stopped.path));

    // The domain counts as well as the code: in a domain the recorder doesn't know, both are
    // passed on unchanged.
    EXPECT_EQ(ScreenRecorder::mapStreamError(std::make_exception_ptr(Screen::ScreenError("OtherDomain", -3801))),
        RecordingError::system("OtherDomain", -3801));
}

TEST(ScreenRecorder, KeepingOwnWindowsRebuildsTheFilterOnlyWhenItChanges)
{
    Rig rig;
    rig.settle(rig.recorder->prepare());
    // prepare() has already made a lookup, so later checks compare against this count and not
    // against zero.
    const int lookups = rig.lookups;
    rig.lines.clear();

    // The kept set is already empty, so the call returns before it asks for the window list.
    rig.settle(rig.recorder->keepOwnWindows({}));
    EXPECT_EQ(rig.lookups, lookups);

    rig.settle(rig.recorder->keepOwnWindows({ 10 }));
    EXPECT_EQ(rig.stream->filterUpdates.size(), 1);
    EXPECT_EQ(rig.stream->filter.exceptedWindows, QSet<quint32> { 10 });
    EXPECT_EQ(rig.lines, QStringList { "Recording: now keeps 1 own window(s)" });

    // A set that differs only by a window that isn't there builds the same key: the stream is left alone.
    rig.settle(rig.recorder->keepOwnWindows({ 10, 555 }));
    EXPECT_EQ(rig.stream->filterUpdates.size(), 1);
    EXPECT_EQ(rig.lines.size(), 1);

    // While a refresh runs, another request is dropped whole.
    rig.slowLookup = 50ms;
    // A QCoro task starts running when it is called, so this request is already waiting in its
    // lookup when the next one arrives.
    auto first = rig.recorder->keepOwnWindows({ 11 });
    rig.settle(rig.recorder->keepOwnWindows({ 10, 11 }));
    // The dropped request leaves the options untouched as well: they hold 11 alone, not 10 and 11.
    EXPECT_EQ(rig.recorder->options().includedOwnWindows, QSet<quint32> { 11 });
    rig.settle(std::move(first));
    EXPECT_EQ(rig.stream->filter.exceptedWindows, QSet<quint32> { 11 });

    // A rejected filter is logged; the key is already the new one.
    rig.slowLookup.reset();
    rig.stream->updateError = Screen::ScreenError("X11ErrorDomain", 3);
    rig.settle(rig.recorder->keepOwnWindows({ 10 }));
    rig.drain();
    // Only the beginning is compared, which leaves the rest of the error's description open.
    EXPECT_TRUE(rig.lines.last().startsWith("Recording: couldn't update the windows it keeps: The X server refused a request (BadWindow)"));
    EXPECT_EQ(rig.recorder->filterKey()->keptWindows, QSet<quint32> { 10 });

    rig.settle(rig.recorder->stopStream());
    const int before = rig.lookups;
    // Without a stream there is no filter to update, so not even a lookup is made.
    rig.settle(rig.recorder->keepOwnWindows({ 11 }));
    EXPECT_EQ(rig.lookups, before);
}

TEST(ScreenRecorder, FinishingWithoutAFrameFailsAndStillStopsTheStream)
{
    Rig rig;
    rig.settle(rig.recorder->prepare());
    rig.settle(rig.recorder->begin());
    // finish() returns a summary, but fails() takes a task without a result, so this small
    // coroutine awaits the one and drops the value. The recorder is passed as a parameter and so
    // lives in the coroutine's frame.
    EXPECT_EQ(rig.fails(QCoro::Task<>([](ScreenRecorder* r) -> QCoro::Task<> {
        auto finishing = r->finish();
        co_await finishing;
    }(rig.recorder.get()))),
        RecordingError::noFrames());
    // The error must not skip the cleanup: the stream is stopped and the file deleted although
    // finish() throws.
    EXPECT_TRUE(rig.stream->stopped);
    EXPECT_FALSE(QFile::exists(rig.path));
}

TEST(ScreenRecorder, ASoundServerThatFailsIsOneLineAndNoInterruption)
{
    Rig rig(withBothSounds(), QStringLiteral("usb-mic"));
    rig.settle(rig.recorder->prepare());
    // Removes the line prepare() wrote, so the comparison below sees only what the failures add.
    rig.lines.clear();
    rig.captures[0]->output->soundCaptureFailed("Connection refused");
    rig.captures[1]->output->soundCaptureFailed("Connection refused");
    rig.drain();
    // Two captures fail but one line appears, naming the microphone, which reported first. Losing
    // sound doesn't end the recording, so the owner hears nothing.
    EXPECT_EQ(rig.lines, QStringList { "Recording: no sound from the microphone: Connection refused" });
    EXPECT_TRUE(rig.interruptions.isEmpty());
}

// Built without a Rig, because here the constructor itself is expected to throw. Only the queue
// and the writer's environment are filled in, as the recorder gets no further than that.
TEST(ScreenRecorder, BothWriterSetUpsFailingFailTheCreation)
{
    auto assets = std::make_shared<Media::FakeAssetWriterFactory>();
    // More than the 3 attempts counted below, so none of them can succeed.
    assets->failingAttempts = 4;
    Async::FakeClock clock;
    ScreenRecorder::Services services;
    services.makeQueue = [](const QString& label) { return Async::SerialQueue::onCurrentThread(label); };
    services.writer = VideoFileWriter::Environment { assets, &clock, [] { return MediaTime::zero(); } };
    try {
        ScreenRecorder recorder(*RecordingTarget::wholeDisplay(1, QRectF(0, 0, 640, 480), 1), {}, {},
            QUrl::fromLocalFile(TestEnvironment::root() + "/never.mp4"), {}, self, services);
        FAIL() << "made a recorder";
    } catch (const RecordingError& error) {
        // The writer's own error comes through with its domain and code, not a general one.
        EXPECT_EQ(error, RecordingError::system(Media::MediaError::posixDomain, 28));
    }
    // Constant quality (and its own fallback), then the average bit rate (and its own attempt).
    ASSERT_EQ(assets->attempts.size(), 3);
    EXPECT_EQ(assets->attempts[2].settings.video.rateControl, Media::VideoSettings::RateControl::averageBitRate);
}
