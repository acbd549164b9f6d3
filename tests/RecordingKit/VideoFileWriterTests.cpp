#include "Platform/Async/FakeClock.h"
#include "RecordingKit/VideoFileWriter.h"

#include "Platform/Media/FakeAssetWriter.h"
#include "Settle.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using Media::MediaTime;
using Source = VideoFileWriter::AudioSource;
using namespace std::chrono_literals;

namespace {

MediaTime secs(double seconds)
{
    return MediaTime::fromSeconds(seconds, 48000);
}

const uchar pixelBytes[16] = {};

Media::VideoSample frame(double seconds)
{
    Media::VideoSample sample;
    sample.pixels = Media::PixelBuffer { pixelBytes, 8, 2, 2, nullptr };
    sample.timing.presentationTimeStamp = secs(seconds);
    sample.timing.duration = MediaTime(1, 30);
    return sample;
}

/// `frames` frames of mono float sound at `rate`, starting at `seconds`; frame i holds the value i.
Media::SampleBuffer writerSound(double seconds, qint64 frames, double rate = 48000)
{
    Media::SampleBuffer buffer;
    buffer.format.streamDescription = Media::AudioStreamBasicDescription::floatPlanar(rate, 1);
    buffer.sampleCount = frames;
    QByteArray bytes(frames * 4, '\0');
    auto* values = reinterpret_cast<float*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i)
        values[i] = float(i);
    buffer.buffers = { Media::AudioBuffer { 1, bytes } };
    buffer.timing.duration = MediaTime(1, qint32(rate));
    buffer.timing.presentationTimeStamp = MediaTime::fromSeconds(seconds, qint32(rate));
    return buffer;
}

float firstValue(const Media::SampleBuffer& buffer)
{
    return reinterpret_cast<const float*>(buffer.buffers.first().data.constData())[0];
}

bool isSilent(const Media::SampleBuffer& buffer)
{
    for (const auto& b : buffer.buffers)
        if (b.data.count('\0') != b.data.size())
            return false;
    return true;
}

/// One writer on the test's own thread with a fake asset writer, a fake clock and a hand-set host clock.
struct WriterRig {
    std::shared_ptr<Async::SerialQueue> queue = Async::SerialQueue::onCurrentThread();
    Async::FakeClock clock;
    MediaTime hostNow = secs(0);
    std::shared_ptr<Media::FakeAssetWriterFactory> factory = std::make_shared<Media::FakeAssetWriterFactory>();
    QString path;
    std::shared_ptr<VideoFileWriter> writer;

    explicit WriterRig(QList<Source> sources = {}, std::function<void(Media::FakeAssetWriterFactory&)> prepare = {})
    {
        static int counter = 0;
        path = TestEnvironment::root() + QStringLiteral("/recording-%1.mp4").arg(++counter);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        if (prepare)
            prepare(*factory);
        writer = VideoFileWriter::make(QUrl::fromLocalFile(path), 640, 480, 30, sources,
            VideoFileWriter::Encoding::constantQuality(0.6), queue,
            VideoFileWriter::Environment { factory, &clock, [this] { return hostNow; } });
    }

    Media::FakeAssetWriter& asset() const { return *factory->last; }

    template <typename T>
    T settle(QCoro::Task<T> task)
    {
        return Settle::run(clock, std::move(task));
    }

    VideoFileWriter::Summary finish(double seconds) { return settle(writer->finish(secs(seconds))); }
    RecordingError finishFails(double seconds)
    {
        try {
            finish(seconds);
        } catch (const RecordingError& error) {
            return error;
        }
        ADD_FAILURE() << "finish succeeded";
        return RecordingError::system("none", 0);
    }
};

} // namespace

TEST(AudioContinuity, GapsAreFilledOverlapsCutAndJitterAbsorbed)
{
    using Step = AudioContinuity::Step;
    AudioContinuity c(48000);
    EXPECT_EQ(c.tolerance, 240);
    // A first piece 0.3 s in lands there, after as much silence.
    EXPECT_EQ(c.advance(14400, 4800), (QList<Step> { Step::silence(14400), Step::samples(0, 4800) }));
    EXPECT_EQ(c.padded, 14400);
    EXPECT_EQ(c.next, 19200);
    // 3 ms late: absorbed, laid at next.
    EXPECT_EQ(c.advance(19200 + 144, 480), (QList<Step> { Step::samples(0, 480) }));
    EXPECT_EQ(c.next, 19680);
    // 10 ms of overlap are cut off the front.
    EXPECT_EQ(c.advance(19680 - 480, 960), (QList<Step> { Step::samples(480, 480) }));
    EXPECT_EQ(c.trimmed, 480);
    // A piece entirely within what is laid down adds nothing.
    EXPECT_TRUE(c.advance(1000, 500).isEmpty());
    EXPECT_EQ(c.trimmed, 980);
    EXPECT_EQ(c.next, 20160);
    EXPECT_TRUE(c.advance(30000, 0).isEmpty());

    c.changingRate(44100);
    EXPECT_EQ(c.next, 18522);
    EXPECT_EQ(c.tolerance, 221);
    EXPECT_EQ(c.padded, 14400);
}

TEST(VideoFileWriter, SetUpFallsBackToAnAverageBitRateAndOrdersTheTracks)
{
    WriterRig rig({ Source::system, Source::microphone, Source::system },
        [](Media::FakeAssetWriterFactory& f) { f.refusesConstantQuality = true; });
    EXPECT_EQ(rig.writer->encoding(), VideoFileWriter::Encoding::averageBitRate());
    EXPECT_EQ(rig.writer->encoding().text(), "average bit rate");
    EXPECT_EQ(VideoFileWriter::Encoding::constantQuality(0.6).text(), "constant quality 0.6");
    ASSERT_EQ(rig.factory->attempts.size(), 2);
    EXPECT_TRUE(rig.factory->attempts[0].checkSettings);
    EXPECT_FALSE(rig.factory->attempts[1].checkSettings);
    const Media::AssetWriterSettings& settings = rig.asset().settings;
    EXPECT_EQ(settings.video.rateControl, Media::VideoSettings::RateControl::averageBitRate);
    EXPECT_EQ(settings.video.averageBitRate, 2'000'000); // 640 × 480 at 30 fps, raised to the floor
    EXPECT_EQ(settings.video.maxKeyFrameIntervalSeconds, 2);
    EXPECT_EQ(rig.writer->audioSources(), (QList<Source> { Source::microphone, Source::system }));
    ASSERT_EQ(settings.audio.size(), 2);
    EXPECT_EQ(settings.audio[0].channels, 1);
    EXPECT_EQ(settings.audio[0].bitRate, 96000);
    EXPECT_EQ(settings.audio[1].channels, 2);
    EXPECT_EQ(settings.audio[1].bitRate, 160000);

    // Both attempts failing: the second one's error.
    try {
        WriterRig failing({}, [](Media::FakeAssetWriterFactory& f) { f.failingAttempts = 2; });
        FAIL() << "made a writer";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::system(Media::MediaError::posixDomain, 28));
    }
}

TEST(VideoFileWriter, KeepsTheNewestFrameBeforeTheStartAndWritesRisingTimesOnly)
{
    WriterRig rig;
    EXPECT_FALSE(rig.writer->hasFrame());
    for (int i = 0; i < 10; ++i)
        rig.writer->appendVideo(frame(0.1 * i));
    EXPECT_TRUE(rig.writer->hasFrame());
    EXPECT_TRUE(rig.asset().video.isEmpty());
    rig.writer->start(secs(2));
    ASSERT_EQ(rig.asset().video.size(), 1);
    EXPECT_EQ(rig.asset().video[0].timing.presentationTimeStamp, secs(2));
    EXPECT_FALSE(rig.asset().video[0].timing.duration.isValid());
    EXPECT_EQ(rig.writer->frames(), 1);
    EXPECT_EQ(rig.asset().sessionStart, secs(2));

    rig.writer->start(secs(3)); // a second start changes nothing
    EXPECT_EQ(rig.asset().sessionStart, secs(2));
    rig.writer->appendVideo(frame(1.9)); // before the start
    rig.writer->appendVideo(frame(2)); // the time already written
    EXPECT_EQ(rig.writer->frames(), 1);
    EXPECT_EQ(rig.writer->dropped(), 0);

    rig.asset().acceptsVideo = false;
    rig.writer->appendVideo(frame(2.5));
    rig.writer->appendVideo(frame(2.6));
    EXPECT_EQ(rig.writer->dropped(), 2);
    rig.asset().acceptsVideo = true;
    rig.writer->appendVideo(frame(2.7));
    EXPECT_EQ(rig.writer->frames(), 2);

    // The failure reaches the recorder once.
    EXPECT_FALSE(rig.writer->takeFailure());
    rig.asset().failWith(Media::MediaError(Media::MediaError::posixDomain, 27));
    EXPECT_EQ(rig.writer->takeFailure(), RecordingError::system(Media::MediaError::posixDomain, 27));
    EXPECT_FALSE(rig.writer->takeFailure());
    EXPECT_EQ(rig.writer->failure(), RecordingError::system(Media::MediaError::posixDomain, 27));
}

TEST(VideoFileWriter, AStillScreenIsSaidStillEveryQuarterSecond)
{
    WriterRig rig;
    rig.writer->start(secs(0));
    rig.writer->repeatStillPicture(); // nothing written yet: nothing to repeat
    rig.writer->appendVideo(frame(0.1));
    rig.hostNow = secs(0.3);
    rig.writer->repeatStillPicture(); // a moment after the frame: not yet
    ASSERT_EQ(rig.asset().video.size(), 1);
    rig.hostNow = secs(0.5);
    rig.writer->repeatStillPicture();
    ASSERT_EQ(rig.asset().video.size(), 2);
    EXPECT_TRUE(rig.asset().video[1].repeatsPreviousPicture);
    EXPECT_FALSE(rig.asset().video[1].pixels);
    EXPECT_EQ(rig.asset().video[1].timing.presentationTimeStamp, secs(0.4));
    EXPECT_EQ(rig.writer->frames(), 1);
    // A frame grabbed before the repeat but delivered after it would be older: the leeway keeps it newer.
    rig.writer->appendVideo(frame(0.45));
    EXPECT_EQ(rig.writer->frames(), 2);
    ASSERT_TRUE(rig.writer->pause(secs(0.6)));
    rig.hostNow = secs(2);
    rig.writer->repeatStillPicture(); // paused: nothing shows
    EXPECT_EQ(rig.asset().video.size(), 3);
}

TEST(VideoFileWriter, AChangeDeliveredLateAfterAStillStretchIsWrittenAfterTheRepeat)
{
    // A still screen, then one change that stays, its frame held up on the way longer than the repeat's leeway.
    static const uchar changed[16] = { 9, 9, 9, 9 };
    WriterRig rig;
    rig.writer->start(secs(0));
    rig.writer->appendVideo(frame(0.1));
    rig.hostNow = secs(1.0);
    rig.writer->repeatStillPicture();
    ASSERT_EQ(rig.asset().video.size(), 2);
    const MediaTime repeatTime = rig.asset().video[1].timing.presentationTimeStamp;
    Media::VideoSample change = frame(0.8);
    change.pixels->data = changed;
    rig.writer->appendVideo(change);
    ASSERT_EQ(rig.asset().video.size(), 3);
    EXPECT_EQ(rig.asset().video.back().pixels->data, changed) << "the last picture shows the change";
    EXPECT_GT(rig.asset().video.back().timing.presentationTimeStamp, repeatTime);
    // One grabbed after it, still before the repeat's time, goes after it; an older one never.
    rig.writer->appendVideo(frame(0.85));
    rig.writer->appendVideo(frame(0.7));
    ASSERT_EQ(rig.asset().video.size(), 4);
    EXPECT_GT(rig.asset().video[3].timing.presentationTimeStamp, rig.asset().video[2].timing.presentationTimeStamp);
    const auto summary = rig.finish(2);
    EXPECT_EQ(summary.frames, 3);
    EXPECT_EQ(summary.dropped, 0);
}

TEST(VideoFileWriter, FirstDropIsThePositionOfTheFirstRefusedFrame)
{
    WriterRig rig;
    rig.writer->start(secs(10));
    rig.asset().acceptsVideo = false;
    rig.writer->appendVideo(frame(11));
    rig.writer->appendVideo(frame(12));
    rig.asset().acceptsVideo = true;
    rig.writer->appendVideo(frame(13));
    const auto summary = rig.finish(14);
    EXPECT_EQ(summary.dropped, 2);
    EXPECT_EQ(summary.frames, 1);
    EXPECT_EQ(summary.firstDrop, secs(1));
}

TEST(VideoFileWriter, SoundIsLaidContinuouslyAroundPausesAndGaps)
{
    WriterRig rig({ Source::microphone });
    EXPECT_TRUE(rig.writer->audioArrival().isEmpty());
    rig.writer->appendAudio(writerSound(0, 480), Source::microphone); // before the start: dropped without a trace
    EXPECT_TRUE(rig.writer->audioArrival().isEmpty());

    rig.writer->start(secs(0));
    rig.hostNow = secs(0.35);
    // First sound 0.3 s after the start: 14,400 frames of silence first, a quarter of a second at a time.
    rig.writer->appendAudio(writerSound(0.3, 480), Source::microphone);
    const auto& taken = rig.asset().audio[0];
    ASSERT_EQ(taken.size(), 3);
    EXPECT_EQ(taken[0].sampleCount, 12000);
    EXPECT_TRUE(isSilent(taken[0]));
    EXPECT_EQ(taken[1].sampleCount, 2400);
    EXPECT_EQ(taken[1].timing.presentationTimeStamp, secs(0.25));
    EXPECT_EQ(taken[2].timing.presentationTimeStamp, secs(0.3));
    EXPECT_EQ(taken[2].sampleCount, 480);
    auto arrival = rig.writer->audioArrival()[Source::microphone];
    EXPECT_DOUBLE_EQ(arrival.padded, 0.3);
    EXPECT_EQ(arrival.firstSound, 0.3);
    EXPECT_NEAR(arrival.lastLag, 0.04, 1e-9);
    EXPECT_EQ(arrival.format, "48000 Hz, 1 ch, float32, non-interleaved");

    // A buffer across the start of a pause gives only its frames before the pause ...
    ASSERT_TRUE(rig.writer->pause(secs(0.32)));
    rig.writer->appendAudio(writerSound(0.31, 960), Source::microphone);
    ASSERT_EQ(taken.size(), 4);
    EXPECT_EQ(taken[3].sampleCount, 480);
    EXPECT_EQ(firstValue(taken[3]), 0.0f);
    rig.writer->appendAudio(writerSound(0.5, 480), Source::microphone); // inside the pause: nothing
    EXPECT_EQ(taken.size(), 4);
    // ... and one across the resume only those after it, at the resume's file position.
    ASSERT_TRUE(rig.writer->resume(secs(1.32)));
    rig.writer->appendAudio(writerSound(1.31, 960), Source::microphone);
    ASSERT_EQ(taken.size(), 5);
    EXPECT_EQ(taken[4].sampleCount, 480);
    EXPECT_EQ(firstValue(taken[4]), 480.0f);
    EXPECT_EQ(taken[4].timing.presentationTimeStamp, secs(0.32));

    // Not linear PCM: counted, nothing queued.
    Media::SampleBuffer compressed = writerSound(1.4, 480);
    compressed.format.streamDescription->formatID = Media::AudioStreamBasicDescription::mpeg4AAC;
    rig.writer->appendAudio(compressed, Source::microphone);
    EXPECT_EQ(taken.size(), 5);
    EXPECT_EQ(rig.writer->audioArrival()[Source::microphone].rejected, 1);
}

TEST(VideoFileWriter, SoundThatOvertakesTheResumeIsKept)
{
    // A resume is stamped when it is asked for and reaches the writer after sound that followed it: on a busy
    // machine that sound came first and was lost, a hole in the track right after the pause.
    WriterRig rig({ Source::microphone });
    rig.writer->start(secs(0));
    rig.hostNow = secs(1.1);
    rig.writer->appendAudio(writerSound(0, 4800), Source::microphone);
    ASSERT_TRUE(rig.writer->pause(secs(0.1)));
    rig.writer->appendAudio(writerSound(0.1, 4800), Source::microphone);
    rig.writer->appendAudio(writerSound(1.0, 960), Source::microphone);
    rig.writer->appendAudio(writerSound(1.02, 960), Source::microphone);
    ASSERT_TRUE(rig.writer->resume(secs(1.01)));
    rig.writer->appendAudio(writerSound(1.04, 960), Source::microphone);

    const auto& taken = rig.asset().audio[0];
    qint64 frames = 0;
    for (const Media::SampleBuffer& piece : taken) {
        EXPECT_FALSE(isSilent(piece)) << "silence at " << piece.timing.presentationTimeStamp.seconds() << " s";
        frames += piece.sampleCount;
    }
    // Up to the pause, then on from the resume: 0.1 s and 0.05 s.
    EXPECT_EQ(frames, 4800 + 480 + 960 + 960);
    EXPECT_EQ(taken.back().timing.presentationTimeStamp, secs(0.13));
    EXPECT_EQ(rig.writer->audioArrival()[Source::microphone].padded, 0.0);
}

TEST(VideoFileWriter, StalledSoundBecomesSilenceBeyondTenSeconds)
{
    WriterRig rig({ Source::microphone });
    rig.writer->start(secs(0));
    rig.writer->appendVideo(frame(0.5));
    rig.asset().acceptsAudio = [](int) { return false; };
    for (int i = 0; i < 12; ++i)
        rig.writer->appendAudio(writerSound(i, 48000), Source::microphone);
    EXPECT_DOUBLE_EQ(rig.writer->audioArrival()[Source::microphone].queued, 10.0);

    // Taken again: the two oldest seconds come out as silence, the rest as sound.
    rig.asset().acceptsAudio = {};
    rig.writer->appendAudio(writerSound(12, 480), Source::microphone);
    const auto& taken = rig.asset().audio[0];
    ASSERT_EQ(taken.size(), 8 + 10 + 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(isSilent(taken[i]) && taken[i].sampleCount == 12000) << i;
    EXPECT_FALSE(isSilent(taken[8]));
    EXPECT_EQ(taken[8].timing.presentationTimeStamp, secs(2));
    EXPECT_EQ(taken[18].sampleCount, 480);
    EXPECT_DOUBLE_EQ(rig.writer->audioArrival()[Source::microphone].queued, 0.0);
    const auto summary = rig.finish(12.01);
    EXPECT_DOUBLE_EQ(summary.audio[Source::microphone].lost, 2.0);
}

TEST(VideoFileWriter, ARateChangeMovesTheWaitingSoundWithTheTrack)
{
    WriterRig rig({ Source::microphone });
    rig.writer->start(secs(0));
    rig.asset().acceptsAudio = [](int) { return false; };
    rig.writer->appendAudio(writerSound(0, 4800), Source::microphone);
    rig.writer->appendAudio(writerSound(0.2, 4410, 44100), Source::microphone);
    rig.asset().acceptsAudio = {};
    rig.writer->appendAudio(writerSound(0.3, 441, 44100), Source::microphone);

    // The first 0.1 s waited at 48 kHz: at 44.1 kHz it is 4,410 frames, and the silence after it starts there.
    const auto& taken = rig.asset().audio[0];
    ASSERT_EQ(taken.size(), 4);
    EXPECT_EQ(taken[0].timing.presentationTimeStamp, secs(0));
    EXPECT_TRUE(isSilent(taken[1]));
    EXPECT_EQ(taken[1].sampleCount, 4410);
    EXPECT_EQ(taken[1].timing.presentationTimeStamp, MediaTime(4410, 44100));
    EXPECT_EQ(taken[2].timing.presentationTimeStamp, secs(0.2));
    EXPECT_DOUBLE_EQ(rig.writer->audioArrival()[Source::microphone].queued, 0.0);
}

TEST(VideoFileWriter, FinishGivesTheLastFrameItsLengthAndSumsThePauses)
{
    {
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(10));
        const auto summary = rig.finish(12.5);
        EXPECT_EQ(summary.duration, secs(12.5));
        EXPECT_EQ(summary.paused, MediaTime::zero());
        // The frame, then the marker that makes it last until the end.
        ASSERT_EQ(rig.asset().video.size(), 2);
        EXPECT_FALSE(rig.asset().video[1].pixels);
        EXPECT_TRUE(rig.asset().video[1].endsPreviousSampleDuration);
        EXPECT_EQ(rig.asset().video[1].timing.presentationTimeStamp, secs(12.5));
        EXPECT_EQ(rig.asset().sessionEnd, secs(12.5));
        EXPECT_EQ(summary.leftoverIndex, VideoFileWriter::LeftoverIndex::none());
        EXPECT_TRUE(rig.asset().videoFinished);
    }
    {
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(10));
        rig.finish(10.001);
        EXPECT_EQ(rig.asset().sessionEnd, secs(10) + MediaTime(1, 600));
    }
    {
        // Two pauses of 3 s and 2 s in 20 s.
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(1));
        ASSERT_TRUE(rig.writer->pause(secs(5)));
        EXPECT_FALSE(rig.writer->pause(secs(6)));
        ASSERT_TRUE(rig.writer->resume(secs(8)));
        EXPECT_FALSE(rig.writer->resume(secs(9)));
        ASSERT_TRUE(rig.writer->pause(secs(12)));
        ASSERT_TRUE(rig.writer->resume(secs(14)));
        const auto summary = rig.finish(20);
        EXPECT_EQ(summary.paused, secs(5));
        EXPECT_EQ(summary.duration, secs(15));
    }
    {
        // Stopped while paused: the video ends where the pause began; its held frame is not written.
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(1));
        ASSERT_TRUE(rig.writer->pause(secs(5)));
        rig.writer->appendVideo(frame(6));
        const auto summary = rig.finish(9);
        EXPECT_EQ(summary.duration, secs(5));
        EXPECT_EQ(summary.paused, MediaTime::zero());
        EXPECT_EQ(rig.asset().video.size(), 2); // the frame at 1 s and the end marker
        EXPECT_EQ(rig.asset().sessionEnd, secs(5));
        EXPECT_FALSE(rig.writer->pause(secs(10)));
    }
}

TEST(VideoFileWriter, ResumeWritesTheFrameHeldInThePause)
{
    WriterRig rig;
    rig.writer->start(secs(0));
    ASSERT_TRUE(rig.writer->pause(secs(2)));
    rig.writer->appendVideo(frame(3));
    rig.writer->appendVideo(frame(4));
    ASSERT_TRUE(rig.writer->resume(secs(6)));
    ASSERT_EQ(rig.asset().video.size(), 1);
    EXPECT_EQ(rig.asset().video[0].timing.presentationTimeStamp, secs(2));
    EXPECT_FALSE(rig.asset().video[0].timing.duration.isValid());
    rig.writer->appendVideo(frame(7));
    EXPECT_EQ(rig.asset().video[1].timing.presentationTimeStamp, secs(3));
}

TEST(VideoFileWriter, FinishWithoutFramesOrTwiceKeepsNothingOrTheFirstFile)
{
    {
        // Before the start: nothing to keep.
        WriterRig rig;
        EXPECT_EQ(rig.finishFails(1), RecordingError::noFrames());
        EXPECT_FALSE(QFile::exists(rig.path));
        EXPECT_TRUE(rig.asset().cancelled);
    }
    {
        WriterRig rig({ Source::microphone, Source::system });
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(0.5));
        rig.writer->appendAudio(writerSound(0, 4800), Source::system);
        const auto summary = rig.finish(1);
        // The microphone sent nothing: its track is still summed up.
        EXPECT_EQ(summary.audio[Source::microphone], VideoFileWriter::AudioSummary {});
        EXPECT_DOUBLE_EQ(summary.audio[Source::system].seconds, 0.1);
        EXPECT_EQ(summary.audio[Source::system].lastSound, 0.1);
        EXPECT_TRUE(rig.asset().audioFinished[0] && rig.asset().audioFinished[1]);
        EXPECT_EQ(rig.finishFails(2), RecordingError::noFrames());
        EXPECT_TRUE(QFile::exists(rig.path));
        // A cancel afterwards throws the finished file away.
        rig.writer->cancel();
        EXPECT_FALSE(QFile::exists(rig.path));
    }
}

TEST(VideoFileWriter, AWriterThatFailedAfterFramesKeepsItsFile)
{
    {
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(1));
        rig.asset().failWith(Media::MediaError(Media::MediaError::posixDomain, 27));
        EXPECT_EQ(rig.finishFails(2), RecordingError::system(Media::MediaError::posixDomain, 27));
        EXPECT_TRUE(QFile::exists(rig.path));
    }
    {
        // Without a frame there is nothing worth keeping.
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.asset().failWith(Media::MediaError(Media::MediaError::posixDomain, 28));
        EXPECT_EQ(rig.finishFails(2), RecordingError::system(Media::MediaError::posixDomain, 28));
        EXPECT_FALSE(QFile::exists(rig.path));
    }
    {
        // The movie cannot be completed: the error, and the file stays where it is.
        WriterRig rig;
        rig.writer->start(secs(0));
        rig.writer->appendVideo(frame(1));
        rig.asset().holdsFinish = true;
        auto finishing = rig.writer->finish(secs(2));
        auto failing = [](WriterRig* r) -> QCoro::Task<int> {
            for (int i = 0; i < 10000 && !r->asset().finishAsked; ++i) {
                auto waiting = r->clock.sleep(1ms);
                co_await waiting;
            }
            r->asset().failure = Media::MediaError(Media::MediaError::posixDomain, 5);
            r->asset().complete();
            co_return 0;
        }(&rig);
        try {
            rig.settle(std::move(finishing));
            ADD_FAILURE() << "finish succeeded";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error, RecordingError::system(Media::MediaError::posixDomain, 5));
        }
        EXPECT_TRUE(QFile::exists(rig.path));
    }
}

TEST(VideoFileWriter, AnAudioInputThatKeepsRefusingIsGivenUpAfterItsDeadline)
{
    WriterRig rig({ Source::microphone });
    rig.writer->start(secs(0));
    rig.writer->appendVideo(frame(0.5));
    rig.asset().acceptsAudio = [](int) { return false; };
    rig.writer->appendAudio(writerSound(0, 48000 * 5), Source::microphone);
    const Async::Instant before = rig.clock.now();
    const auto summary = rig.finish(5);
    const auto waited = rig.clock.now() - before;
    // 0.15 s for late sound, then 2 s plus a tenth of the 5 s waiting.
    EXPECT_GE(waited, 150ms + 2500ms);
    EXPECT_LE(waited, 150ms + 2500ms + 5ms);
    EXPECT_DOUBLE_EQ(summary.audio[Source::microphone].lost, 5.0);
}
