// Whole recordings in the test session, read back by FFmpeg's own tools: the X server's screen with a window that
// counts thirtieths of a second, a 440 Hz tone played into the speakers (vantorelle_speakers) and an 880 Hz one into
// the sink whose monitor is the microphone (vantorelle_voice, heard as vantorelle_microphone).
#include "FFprobe.h"
#include "Platform/Media/MovieProbe.h"
#include "Platform/Screen/ScreenSource.h"
#include "RecordingKit/ScreenRecorder.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/resource.h>

using AudioSource = VideoFileWriter::AudioSource;
using namespace std::chrono_literals;

namespace {

constexpr QPoint counterOrigin(100, 100);
constexpr int counterBits = 12;
constexpr int counterBlock = 40;

bool waitUntil(const std::function<bool()>& condition, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        TestEnvironment::processEvents(10);
    }
    return true;
}

/// Lets the recording run: real time is what is being recorded.
void record(int ms)
{
    waitUntil([] { return false; }, ms);
}

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, std::optional<T>* r, std::exception_ptr* e, bool* d) -> QCoro::Task<> {
        try {
            r->emplace(co_await t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), &result, &error, &done);
    EXPECT_TRUE(waitUntil([&] { return done; }, 60000));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(QCoro::Task<> task)
{
    await([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task)));
}

/// A process of the test's: stopped (by closing its input, else killed) when the test ends.
class Helper {
public:
    Helper(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted());
        if (!input.isEmpty())
            process.write(input);
    }
    ~Helper()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    bool waitForLine(const QByteArray& line)
    {
        return waitUntil([&] { return process.canReadLine() && process.readLine().trimmed() == line; }, 20000);
    }
    /// Closes the helper's input and returns what it printed from then on.
    QByteArray finish()
    {
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        return process.readAllStandardOutput();
    }
    QProcess process;
};

/// A tone of `frequency` played into `sink` for `seconds`.
std::unique_ptr<Helper> tone(const QString& sink, double frequency, double seconds)
{
    QByteArray samples(qsizetype(seconds * 48000) * 4, '\0');
    auto* values = reinterpret_cast<float*>(samples.data());
    for (qsizetype i = 0; i < samples.size() / 4; ++i)
        values[i] = 0.4f * float(std::sin(2 * M_PI * frequency * double(i) / 48000));
    return std::make_unique<Helper>("pacat",
        QStringList { "--playback", "--device=" + sink, "--format=float32le", "--rate=48000", "--channels=1" },
        samples);
}

/// Waits until what `sink` plays is heard: players buffer a while before they play.
bool audible(const QString& sink)
{
    struct Listener final : Audio::SoundCaptureOutput {
        std::atomic<bool> heard = false;
        void soundCaptured(const Media::SampleBuffer& buffer) override
        {
            const auto* values = reinterpret_cast<const float*>(buffer.buffers.first().data.constData());
            for (qint64 i = 0; i < buffer.sampleCount; ++i)
                if (std::fabs(values[i]) > 0.1f)
                    heard = true;
        }
        void soundCaptureFailed(const QString&) override { }
    } listener;
    auto capture = Audio::makePulseSoundCapture(Audio::SoundCaptureRequest { sink + ".monitor", 48000, 1, true }, &listener);
    capture->start();
    const bool heard = waitUntil([&] { return listener.heard.load(); });
    capture->stop();
    return heard;
}

/// The power of `frequency` in `samples` (Goertzel over a Hann window, so that neither the span's ends nor a
/// click spill power into other frequencies), in decibels.
double level(const QList<float>& samples, qsizetype from, qsizetype count, double frequency)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (qsizetype i = from; i < from + count && i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / double(count));
        const double s0 = window * samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 10 * std::log10(power + 1e-12);
}

/// The counter's number in one picture (the display scaled to a tenth, grey).
int counterIn(const QByteArray& picture)
{
    int n = 0;
    for (int bit = 0; bit < counterBits; ++bit) {
        const int x = (counterOrigin.x() + bit * counterBlock + counterBlock / 2) / 10;
        const int y = (counterOrigin.y() + counterBlock / 2) / 10;
        if (uchar(picture[y * 192 + x]) > 128)
            n |= 1 << bit;
    }
    return n;
}

Screen::Monitor firstDisplay()
{
    return Screen::makeX11ScreenSource()->shareableContent(false).displays.first();
}

RecordingPreferences preferences()
{
    RecordingPreferences p;
    p.frameRate = RecordingFrameRate::thirty;
    p.resolution = RecordingResolution::sharp;
    p.recordsSystemAudio = true;
    return p;
}

/// A recorder of `display` into a fresh file, with its log lines and interruptions kept.
struct Take {
    QString path;
    QStringList lines;
    QList<RecordingError> interruptions;
    std::unique_ptr<ScreenRecorder> recorder;

    explicit Take(const Screen::Monitor& display, std::optional<QString> microphone = QStringLiteral("vantorelle_microphone"),
        const RecordingPreferences& settings = preferences())
    {
        static int counter = 0;
        path = TestEnvironment::root() + QStringLiteral("/take-%1.mp4").arg(++counter);
        recorder = std::make_unique<ScreenRecorder>(
            *RecordingTarget::wholeDisplay(display.displayID, QRectF(QPointF(0, 0), QSizeF(display.nativeRect.size())), 1),
            settings, CaptureOptions {}, QUrl::fromLocalFile(path), microphone,
            qint32(QCoreApplication::applicationPid()));
        recorder->log = [this](const QString& line) { lines.append(line); };
        recorder->onInterruption = [this](const RecordingError& error) { interruptions.append(error); };
    }

    /// As the recording flow does: prepared while a countdown runs, then begun.
    void start(int countdownMs = 0)
    {
        await(recorder->prepare());
        if (countdownMs > 0)
            record(countdownMs);
        await(recorder->waitForFirstFrame(1s));
        await(recorder->begin());
    }
};

} // namespace

TEST(RecordingEngine, TenSecondsOfTheScreenWithBothSoundsAndAPause)
{
    Helper counter(QStringLiteral(FRAME_COUNTER_WINDOW),
        { QString::number(counterOrigin.x()), QString::number(counterOrigin.y()) });
    ASSERT_TRUE(counter.waitForLine("ready"));
    auto speakers = tone("vantorelle_speakers", 440, 40);
    auto voice = tone("vantorelle_voice", 880, 40);
    ASSERT_TRUE(audible("vantorelle_speakers") && audible("vantorelle_voice"));

    Take take(firstDisplay());
    take.start(1000);
    record(5000);
    ASSERT_TRUE(await(take.recorder->pause()));
    record(2000);
    ASSERT_TRUE(await(take.recorder->resume()));
    record(5000);
    const auto arrival = await(take.recorder->audioArrival());
    const VideoFileWriter::Summary summary = await(take.recorder->finish());
    EXPECT_TRUE(take.interruptions.isEmpty());
    // A frame the encoder can't take in time is dropped and counted, never written late; how many depends on the
    // machine (the benchmark measures that), so here each one only has to be accounted for.
    const int dropped = int(summary.dropped);
    EXPECT_NEAR(summary.duration.seconds(), 10, 0.3);
    EXPECT_NEAR(summary.paused.seconds(), 2, 0.3);

    const auto streams = FFprobe::streams(take.path);
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].width, 1920);
    EXPECT_EQ(streams[0].height, 1080);
    EXPECT_EQ(streams[1].codec, "aac");
    EXPECT_EQ(streams[1].channels, 1); // the microphone first
    EXPECT_EQ(streams[2].codec, "aac");
    EXPECT_EQ(streams[2].channels, 2);
    const double duration = summary.duration.seconds();
    EXPECT_NEAR(streams[0].end() - streams[0].start, duration, 1 / 30.0);
    EXPECT_NEAR(streams[1].end(), duration, 0.05);
    EXPECT_NEAR(streams[2].end(), duration, 0.05);

    // Each tone in its own track only, with no hole (the pause included).
    const QList<float> microphone = FFprobe::sound(take.path, 0);
    const QList<float> system = FFprobe::sound(take.path, 1);
    ASSERT_GT(microphone.size(), 9 * 48000);
    ASSERT_GT(system.size(), 9 * 48000);
    const qsizetype span = 8 * 48000;
    EXPECT_GE(level(microphone, 48000, span, 880) - level(microphone, 48000, span, 440), 30);
    EXPECT_GE(level(system, 48000, span, 440) - level(system, 48000, span, 880), 30);
    // From the track's first sound on: a sound server may take a moment to deliver its first piece.
    for (const auto* track : { &microphone, &system }) {
        const AudioSource source = track == &microphone ? AudioSource::microphone : AudioSource::system;
        ASSERT_TRUE(arrival.contains(source));
        EXPECT_LT(arrival[source].firstSound.value_or(99), 1.0);
        const qsizetype first = qsizetype((arrival[source].firstSound.value_or(0) + 0.1) * 48000);
        for (qsizetype at = std::max<qsizetype>(first, 24000); at + 960 < qsizetype(9.5 * 48000); at += 960) {
            double energy = 0;
            for (qsizetype i = at; i < at + 960; ++i)
                energy += double((*track)[i]) * (*track)[i];
            ASSERT_GT(energy / 960, 0.001) << "a hole in the " << VideoFileWriter::rawValue(source).toStdString()
                                           << " track at " << double(at) / 48000 << " s";
        }
    }

    // The pictures: a frame for each thirtieth of a second, the counter rising by one, jumping once over the pause.
    // A busy machine may make the counting window or the grab miss a beat now and then; where it does, the number
    // still matches the time, so nothing shows at a wrong moment.
    const auto& packets = streams[0].packets;
    EXPECT_GE(packets.size() + dropped, 290);
    // One frame a beat at most, over the length the recording really had (pausing and resuming take a moment too),
    // besides the pictures held for the start and the resume, each of which opens its stretch just before the
    // stretch's first beat. The file may hold more: a counting window held up for a quarter of a second is a still
    // screen, whose picture the writer repeats in the file.
    EXPECT_LE(summary.frames, std::lround(duration * 30) + 3) << duration << " s";
    const QList<QByteArray> pictures = FFprobe::pictures(take.path, 192, 108);
    ASSERT_EQ(pictures.size(), packets.size());
    int regular = 0;
    int byOne = 0;
    int jumps = 0;
    QStringList mismatched;
    for (qsizetype i = 1; i < pictures.size(); ++i) {
        const double gap = packets[i].time - packets[i - 1].time;
        const int step = counterIn(pictures[i]) - counterIn(pictures[i - 1]);
        regular += std::fabs(gap - 1 / 30.0) < 0.002;
        byOne += step == 1;
        if (step >= 55 && step <= 66) {
            ++jumps; // the pause: 2 s of numbers, with the file's time going straight on
            EXPECT_LE(gap, 1 / 30.0 + 0.002);
            continue;
        }
        EXPECT_GE(step, 0) << "frame " << i;
        // Two clocks of one rate: where their phases meet, a repeat may stand beside a skip. Beyond that, only the
        // counting window itself may fall behind on a busy machine (it then catches up at once).
        const int slots = int(std::lround(gap * 30));
        if (std::abs(step - slots) > 1)
            mismatched.append(QStringLiteral("frame %1: step %2 over %3 s").arg(i).arg(step).arg(gap));
    }
    EXPECT_LE(mismatched.size(), packets.size() / 100) << mismatched.join("; ").toStdString();
    EXPECT_EQ(jumps, 1);
    // Each dropped frame leaves one longer gap and one bigger step behind it.
    EXPECT_GE(regular + dropped, packets.size() * 95 / 100);
    EXPECT_GE(byOne + dropped, packets.size() * 95 / 100);
}

TEST(RecordingEngine, AScreenRepaintedWholeKeepsEveryFrameFromTheStart)
{
    // The whole screen changes 30 times a second, each repaint numbered: every beat of the recording must show the
    // repaint of its moment, from the first one on, and a beat that shows none is counted as dropped. A busy
    // machine may hold the repainting client and the X server up too: the repaints it tells were not on screen in
    // time are not asked for.
    Helper screen(QStringLiteral(REPAINT_SCREEN),
        { "30", QString::number(counterOrigin.x()), QString::number(counterOrigin.y()) });
    ASSERT_TRUE(screen.waitForLine("ready"));
    Take take(firstDisplay(), std::nullopt);
    take.start();
    record(10000);
    const VideoFileWriter::Summary summary = await(take.recorder->finish());
    EXPECT_TRUE(take.interruptions.isEmpty());
    const QList<QByteArray> told = screen.finish().trimmed().split(' ');
    ASSERT_EQ(told.value(0), "late");
    QSet<int> late;
    for (qsizetype i = 1; i < told.size(); ++i)
        late.insert(told[i].toInt() % (1 << counterBits));

    const auto streams = FFprobe::streams(take.path);
    ASSERT_FALSE(streams.isEmpty());
    const auto& packets = streams[0].packets;
    const QList<QByteArray> pictures = FFprobe::pictures(take.path, 192, 108);
    ASSERT_EQ(pictures.size(), packets.size());
    ASSERT_GT(packets.size(), 30);
    EXPECT_LE(packets[0].time, 1 / 30.0);
    const auto lateBetween = [&](int from, int to) {
        int count = 0;
        for (int n = from; n <= to; ++n)
            count += late.contains(n);
        return count;
    };
    // A gap over two beats is a fault unless the repaints in it came late, or the recorder, starved of the
    // processor, counted the repaints it missed as dropped (a picture grabbed late but still in the file is none).
    QStringList gaps;
    qsizetype missedInGaps = 0;
    for (qsizetype i = 1; i < packets.size(); ++i) {
        const double gap = packets[i].time - packets[i - 1].time;
        const int before = counterIn(pictures[i - 1]);
        const int after = counterIn(pictures[i]);
        if (gap > 2 / 30.0 + 0.002 && lateBetween(before + 1, after) == 0) {
            gaps.append(QStringLiteral("%1 s after %2 s").arg(gap).arg(packets[i - 1].time));
            missedInGaps += std::max(0, after - before - 1);
        }
    }
    EXPECT_TRUE(gaps.isEmpty() || missedInGaps <= summary.dropped)
        << gaps.join("; ").toStdString() << " (" << summary.dropped << " dropped)";

    QSet<int> shown;
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        if (packets[i].time < 0.2)
            continue;
        const int n = counterIn(pictures[i]);
        if (first < 0)
            first = n;
        last = n;
        shown.insert(n);
    }
    ASSERT_GT(last - first, 250);
    int asked = 0;
    int present = 0;
    for (int n = first; n <= last; ++n) {
        if (late.contains(n))
            continue;
        ++asked;
        present += shown.contains(n);
    }
    // A recorder starved of the processor for longer than a beat can't show what came and went meanwhile; it must
    // count it as dropped then, so the summary tells the user.
    EXPECT_GE((present + summary.dropped) * 100, asked * 98)
        << present << " of " << asked << " repaints, " << summary.dropped << " dropped, " << late.size() << " late";
    // Every beat of the file holds a frame, was counted as dropped, or had no repaint in time to show; a picture
    // grabbed a beat late still reaches the file, so at either end a beat may go without one of its own.
    const qsizetype beats = std::lround(summary.duration.seconds() * 30);
    EXPECT_GE(packets.size() + summary.dropped + lateBetween(first, last), beats - 2)
        << packets.size() << " frames, " << summary.dropped << " dropped, " << late.size() << " late";
}

TEST(RecordingEngine, AtSixtyFramesASecondTheDroppedCountIsWhatTheFileMisses)
{
    // A counter at 60 and at 30 frames a second (a video playing) recorded at 60, without sound: each number the
    // counter had on screen in time is in the file or counted as dropped, and the count holds nothing that is in
    // the file (a beat without a change of its own drops nothing). A busy machine drops some; how many is the
    // benchmarks' business, the count must only be right.
    for (const int rate : { 60, 30 }) {
        SCOPED_TRACE(testing::Message() << "a counter at " << rate << " a second");
        Helper counter(QStringLiteral(FRAME_COUNTER_WINDOW),
            { QString::number(counterOrigin.x()), QString::number(counterOrigin.y()), QString::number(rate) });
        ASSERT_TRUE(counter.waitForLine("ready"));
        RecordingPreferences sixty = preferences();
        sixty.frameRate = RecordingFrameRate::sixty;
        sixty.recordsSystemAudio = false;
        Take take(firstDisplay(), std::nullopt, sixty);
        take.start();
        record(6000);
        const VideoFileWriter::Summary summary = await(take.recorder->finish());
        EXPECT_TRUE(take.interruptions.isEmpty());
        const QList<QByteArray> told = counter.finish().trimmed().split(' ');
        ASSERT_EQ(told.value(0), "late");
        QSet<int> late;
        for (qsizetype i = 1; i < told.size(); ++i)
            late.insert(told[i].toInt() % (1 << counterBits));

        const auto streams = FFprobe::streams(take.path);
        ASSERT_FALSE(streams.isEmpty());
        const QList<QByteArray> pictures = FFprobe::pictures(take.path, 192, 108);
        ASSERT_EQ(pictures.size(), streams[0].packets.size());
        ASSERT_GT(pictures.size(), 30);
        // From the first picture grabbed after the start; the numbers between it and the one held for the start
        // may have come before the start (nothing to count) or after it.
        QSet<int> shown;
        for (const QByteArray& picture : pictures)
            shown.insert(counterIn(picture));
        const int held = counterIn(pictures[0]);
        const int first = counterIn(pictures[1]);
        const int last = counterIn(pictures.last());
        ASSERT_GT(last - first, rate * 5);
        int missing = 0;
        int mayBeMissing = 0;
        for (int n = held + 1; n <= last; ++n) {
            if (shown.contains(n))
                continue;
            ++mayBeMissing;
            missing += n >= first && !late.contains(n);
        }
        EXPECT_GE(summary.dropped, missing) << mayBeMissing << " numbers missing, some late or before the start";
        EXPECT_LE(summary.dropped, mayBeMissing) << summary.frames << " frames";
    }
}

TEST(RecordingEngine, AKilledRecordingLeavesAFileThatPlaysToItsLastSecond)
{
    const QString path = TestEnvironment::root() + "/killed.mp4";
    auto speakers = tone("vantorelle_speakers", 440, 10);
    ASSERT_TRUE(audible("vantorelle_speakers"));
    Helper recorder(QStringLiteral(RECORD_UNTIL_KILLED), { path });
    ASSERT_TRUE(recorder.waitForLine("recording"));
    record(5000);
    ::kill(pid_t(recorder.process.processId()), SIGKILL);
    recorder.process.waitForFinished(5000);

    EXPECT_TRUE(Media::probeMovie(path).isPlayable());
    const auto streams = FFprobe::streams(path);
    ASSERT_EQ(streams.size(), 3);
    for (const auto& stream : streams)
        EXPECT_GE(stream.end(), 4.0) << stream.type.toStdString();
}

TEST(RecordingEngine, ARemovedMonitorIsOneInterruptionAndTheFileIsKept)
{
    QProcess::execute("xrandr", { "--setmonitor", "RECORDED", "640/100x480/100+0+0", "none" });
    Screen::Monitor monitor;
    ASSERT_TRUE(waitUntil([&] {
        for (const Screen::Monitor& m : Screen::makeX11ScreenSource()->shareableContent(false).displays)
            if (m.name == "RECORDED")
                monitor = m;
        return monitor.displayID != 0;
    }));
    Take take(monitor);
    take.start();
    record(1500);
    QProcess::execute("xrandr", { "--delmonitor", "RECORDED" });
    ASSERT_TRUE(waitUntil([&] { return !take.interruptions.isEmpty(); }));
    record(300);
    ASSERT_EQ(take.interruptions.size(), 1);
    EXPECT_EQ(take.interruptions[0], RecordingError::displayUnavailable());
    const auto summary = await(take.recorder->finish());
    EXPECT_GT(summary.frames, 0);
    EXPECT_TRUE(Media::probeMovie(take.path).isPlayable());
}

TEST(RecordingEngine, AFileSizeLimitIsOneInterruptionAndLeavesAPlayableFile)
{
    Helper counter(QStringLiteral(FRAME_COUNTER_WINDOW), { "100", "300" });
    ASSERT_TRUE(counter.waitForLine("ready"));
    Take take(firstDisplay());
    take.start();
    ASSERT_TRUE(waitUntil([&] { return Media::probeMovie(take.path).isPlayable(); }));
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(QFileInfo(take.path).size() + 1000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool interrupted = waitUntil([&] { return !take.interruptions.isEmpty(); });
    record(300);
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(interrupted);
    ASSERT_EQ(take.interruptions.size(), 1);
    EXPECT_EQ(take.interruptions[0], RecordingError::system(Media::MediaError::posixDomain, EFBIG));
    try {
        await(take.recorder->finish());
        ADD_FAILURE() << "finished";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::system(Media::MediaError::posixDomain, EFBIG));
    }
    EXPECT_TRUE(Media::probeMovie(take.path).isPlayable());
}

TEST(RecordingEngine, WithoutASoundServerTheRecordingGoesOnSilently)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(TestEnvironment::root()) + "/no-sound-server");
    Take take(firstDisplay());
    take.start();
    qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(waitUntil([&] { return take.lines.size() >= 2; }));
    record(1000);
    const auto summary = await(take.recorder->finish());
    EXPECT_TRUE(take.interruptions.isEmpty());
    const QStringList sound = take.lines.filter("Recording: no sound");
    EXPECT_EQ(sound.size(), 1) << take.lines.join('\n').toStdString();
    EXPECT_EQ(summary.audio[AudioSource::microphone], VideoFileWriter::AudioSummary {});
    EXPECT_EQ(summary.audio[AudioSource::system], VideoFileWriter::AudioSummary {});
    EXPECT_GT(summary.frames, 0);
}

TEST(RecordingEngine, ALinkAtTheTemporaryPathIsRefusedAndNothingIsWrittenThroughIt)
{
    const QString target = TestEnvironment::root() + "/elsewhere.mp4";
    const QString link = TestEnvironment::root() + "/linked.mp4";
    ASSERT_TRUE(QFile::link(target, link));
    const Screen::Monitor display = firstDisplay();
    try {
        ScreenRecorder recorder(*RecordingTarget::wholeDisplay(display.displayID, QRectF(0, 0, 1920, 1080), 1),
            preferences(), {}, QUrl::fromLocalFile(link), {}, qint32(QCoreApplication::applicationPid()));
        FAIL() << "made a recorder";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::system(Media::MediaError::posixDomain, EEXIST));
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}
