// The movie files themselves, written by the real FFmpeg writer and read back by FFmpeg's own tools.
#include "FFprobe.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Media/MovieProbe.h"
#include "Platform/Media/MovieReader.h"
#include "RecordingKit/MovieBoxes.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <sys/resource.h>
#include <thread>
#include <tuple>

using Media::MediaTime;

namespace {

// The session starts at 10 s rather than 0, so times that read back from 0 show that the writer
// counts from the session's start.
const MediaTime t0 = MediaTime(10, 1);

// Seconds into the session, on a scale of 90000 to the second: 1/30 s is exactly 3000 units.
MediaTime at(double seconds)
{
    return t0 + MediaTime::fromSeconds(seconds, 90000);
}

/// A 640 × 480 picture of one grey level (so it compresses to almost nothing).
Media::VideoSample picture(double seconds, int level)
{
    // The pixel buffer holds a bare pointer into these bytes, so the shared pointer travels with
    // it as its last member and keeps them alive while the writer still has the sample queued.
    auto bytes = std::make_shared<QByteArray>(640 * 480 * 4, char(level));
    Media::VideoSample sample;
    sample.pixels = Media::PixelBuffer { reinterpret_cast<const uchar*>(bytes->constData()), 640 * 4, 640, 480, bytes };
    sample.timing.presentationTimeStamp = at(seconds);
    return sample;
}

/// 10 ms of a sine tone, planar float.
Media::SampleBuffer tone(double seconds, double frequency, int channels)
{
    // 480 frames at 48000 Hz are the 10 ms; the two numbers must change together.
    constexpr int frames = 480;
    Media::SampleBuffer buffer;
    buffer.format.streamDescription = Media::AudioStreamBasicDescription::floatPlanar(48000, quint32(channels));
    buffer.sampleCount = frames;
    QByteArray plane(frames * 4, '\0');
    auto* values = reinterpret_cast<float*>(plane.data());
    // The phase comes from the frame's number since the start of the session, not from the start
    // of the buffer, so tones joined end to end have no jump. At 0.01 s the first frame is 480,
    // right after frame 479 of the buffer before.
    const qint64 first = qint64(std::llround(seconds * 48000));
    for (int i = 0; i < frames; ++i)
        values[i] = 0.5f * float(std::sin(2 * M_PI * frequency * double(first + i) / 48000.0));
    // Planar sound has one buffer of one channel for each channel; all carry the same tone here.
    for (int c = 0; c < channels; ++c)
        buffer.buffers.append(Media::AudioBuffer { 1, plane });
    // This is the length of one frame, not of the whole buffer: the buffer lasts sampleCount times
    // as long.
    buffer.timing.duration = MediaTime(1, 48000);
    buffer.timing.presentationTimeStamp = t0 + MediaTime(first, 48000);
    return buffer;
}

// The movie is 320 × 240 while picture() delivers 640 × 480, so the writer has to scale. The order
// of the sound tracks matters: feed() sends its mono tone to track 0 and its stereo tone to track
// 1.
Media::AssetWriterSettings settingsFor(const QString& path)
{
    Media::AssetWriterSettings settings;
    settings.path = path;
    settings.video.width = 320;
    settings.video.height = 240;
    settings.video.expectedFrameRate = 30;
    settings.audio = { Media::AudioSettings { Media::AudioStreamBasicDescription::mpeg4AAC, 48000, 1, 96000 },
        Media::AudioSettings { Media::AudioStreamBasicDescription::mpeg4AAC, 48000, 2, 160000 } };
    return settings;
}

/// Appends, waiting while the writer's queue is full; false once the writer stopped writing.
template <typename Append>
bool offer(Media::AssetWriter& writer, Append append)
{
    // The status is looked at only after a refusal. That tells a full queue, which is worth
    // waiting for, from a writer that has failed, for which this loop would otherwise never end.
    while (!append()) {
        if (writer.status() != Media::AssetWriter::Status::writing)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Frames every 1/30 s and both tones every 10 ms over [from, to), in the order a recording delivers them.
void feed(Media::AssetWriter& writer, double from, double to)
{
    // Counts in whole ticks of 10 ms to keep rounding errors from adding up. Pictures fall on
    // every third tick, 0.03 s apart: 0 to 1.5 gives ticks 0 to 149 and so 50 pictures. The tick
    // counts from the session's start, so calls over adjoining ranges keep the rhythm.
    for (int i = int(std::llround(from * 100)); i < int(std::llround(to * 100)); ++i) {
        // The grey level moves by 5 from tick to tick and wraps at 256, so neighbouring pictures
        // differ by 15 levels or by the wrap.
        if (i % 3 == 0 && !offer(writer, [&] { return writer.appendVideo(picture(i / 100.0, (i * 5) % 256)); }))
            return;
        if (!offer(writer, [&] { return writer.appendAudio(0, tone(i / 100.0, 440, 1)); })
            || !offer(writer, [&] { return writer.appendAudio(1, tone(i / 100.0, 880, 2)); }))
            return;
    }
}

bool finishAndWait(Media::AssetWriter& writer)
{
    // Atomic because this thread polls it while the callback may set it from another.
    std::atomic<bool> done = false;
    writer.finishWriting([&done] { done = true; });
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done;
}

// Asks the condition before the clock, so one that already holds succeeds whatever the limit;
// false means that it still did not hold after ms milliseconds.
template <typename Condition>
bool waitUntil(Condition condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(MovieFile, AFragmentedMovieReadsBackWithItsTracksTimesAndLastFrameLength)
{
    const QString path = TestEnvironment::root() + "/movie.mp4";
    auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settingsFor(path), true);
    writer->startSession(t0);
    feed(*writer, 0, 1.5);
    // The marker has no pixels, only a time and a flag. It adds no packet, but gives the last
    // picture, shown at 1.47 s, its end at 1.6 s. It has to go in before the video is marked as
    // finished.
    Media::VideoSample marker;
    marker.timing.presentationTimeStamp = at(1.6);
    marker.endsPreviousSampleDuration = true;
    ASSERT_TRUE(writer->appendVideo(marker));
    writer->markVideoAsFinished();
    writer->endSession(at(1.6));
    ASSERT_TRUE(finishAndWait(*writer));
    ASSERT_EQ(writer->status(), Media::AssetWriter::Status::completed);

    const auto streams = FFprobe::streams(path);
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].width, 320);
    EXPECT_EQ(streams[0].height, 240);
    EXPECT_EQ(streams[0].packets.size(), 50);
    EXPECT_EQ(streams[1].codec, "aac");
    EXPECT_EQ(streams[1].channels, 1);
    EXPECT_EQ(streams[2].codec, "aac");
    EXPECT_EQ(streams[2].channels, 2);
    EXPECT_EQ(streams[2].sampleRate, 48000);

    const auto& video = streams[0].packets;
    ASSERT_EQ(video.size(), 50);
    // The 50 packets must lie on the 0.03 s grid of feed(), counted from 0 although the samples
    // were stamped from 10 s on.
    for (int k = 0; k < 50; ++k)
        EXPECT_NEAR(video[k].time, k * 0.03, 1e-3) << k;
    // The last picture lasts until the end marker; the sound ends with the session.
    EXPECT_NEAR(streams[0].end(), 1.6, 1e-3);
    // The encoder's lead-in must not show up as a shifted start, hence the far tighter limit here
    // than for the ends.
    EXPECT_NEAR(streams[1].start, 0, 1e-9);
    // AAC codes 1024 frames at a time, about 21 ms at 48000 Hz, so the end may be off by part of a
    // packet; 0.03 s leaves room for that.
    EXPECT_NEAR(streams[1].end(), 1.5, 0.03);
    EXPECT_NEAR(streams[2].end(), 1.5, 0.03);

    // Fragments: the header comes first and holds no samples; the movie follows in fragments.
    QStringList types;
    for (const auto& box : MovieBoxes::boxes(path))
        types.append(box.type);
    ASSERT_GE(types.size(), 4);
    EXPECT_EQ(types.mid(0, 3), (QStringList { "ftyp", "moov", "moof" }));
    EXPECT_GE(types.count("moof"), 2);
    // A recording may show anything on the screen: neither the group nor others get to read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(MovieFile, EveryPictureOfAScreenIsConvertedWithTheSameColours)
{
    // A saturated colour, where the numbers of one colour standard and another lie well apart. Frames of one size
    // in a row share the colour conversion: none of them may come out coloured otherwise.
    const QString path = TestEnvironment::root() + "/colours.mp4";
    Media::AssetWriterSettings settings = settingsFor(path);
    settings.audio.clear();
    auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settings, true);
    writer->startSession(t0);
    constexpr int frames = 90;
    for (int k = 0; k < frames; ++k) {
        // A fresh buffer for each picture, since the writer may still hold the earlier ones when
        // append returns.
        auto bytes = std::make_shared<QByteArray>(640 * 480 * 4, char(0));
        // Bytes lie in the order blue, green, red and a fourth, which stays 0 here.
        for (int i = 0; i < 640 * 480; ++i) {
            (*bytes)[4 * i] = char(30); // blue
            (*bytes)[4 * i + 1] = char(40); // green
            (*bytes)[4 * i + 2] = char(230); // red
        }
        Media::VideoSample sample;
        sample.pixels = Media::PixelBuffer { reinterpret_cast<const uchar*>(bytes->constData()), 640 * 4, 640, 480, bytes };
        sample.timing.presentationTimeStamp = at(k / 30.0);
        ASSERT_TRUE(offer(*writer, [&] { return writer->appendVideo(sample); })) << k;
    }
    writer->markVideoAsFinished();
    writer->endSession(at(frames / 30.0));
    ASSERT_TRUE(finishAndWait(*writer));
    ASSERT_EQ(writer->status(), Media::AssetWriter::Status::completed);

    // Compared with the first picture as read back: the reader's own conversion is not what is judged here.
    Media::MovieReader reader(path);
    // Counted so that the check after the loop catches a movie that opens but yields too few
    // pictures; with none at all the loop would compare nothing and pass.
    int read = 0;
    std::vector<int> first;
    while (const auto picture = reader.next()) {
        const Media::BGRAPicture pixels = picture->bgra(320, 240);
        // The pixel in the middle, with 4 bytes to a pixel and no padding between rows: (120 × 320
        // + 160) × 4 = byte 154240.
        const std::uint8_t* centre = pixels.bytes.data() + (120 * 320 + 160) * 4;
        // The first picture sets the measure for all that follow, and is itself compared with its
        // own values.
        if (first.empty())
            first = { centre[0], centre[1], centre[2] };
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(centre[c], first[size_t(c)], 2) << "picture " << read << ", channel " << c;
        ++read;
    }
    EXPECT_EQ(read, frames);
}

namespace {

/// Blue, green, red of the picture at (x, y).
std::array<int, 3> colourAt(const Media::BGRAPicture& picture, int x, int y)
{
    // Takes rows as packed without padding, so x and y must lie inside the picture: nothing checks
    // them.
    const std::uint8_t* p = picture.bytes.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 4;
    return { p[0], p[1], p[2] };
}

} // namespace

TEST(MovieFile, ColoursReadBackAsTheyWereCoded)
{
    // A red whose numbers in one colour standard and another lie far apart, and a grey, side by side.
    const std::array<int, 3> red { 70, 57, 230 };
    const std::array<int, 3> grey { 128, 128, 128 };
    // Looks at the middle of each half, at a quarter and three quarters of the width. Colour is
    // stored at half the resolution, so pixels next to the seam would mix the two patches. A
    // failed ASSERT in here leaves only the lambda; the test goes on.
    const auto check = [&](const QString& path, int width, int height) {
        Media::MovieReader reader(path);
        const auto picture = reader.next();
        ASSERT_TRUE(picture);
        const Media::BGRAPicture pixels = picture->bgra(width, height);
        const std::array<int, 3> left = colourAt(pixels, width / 4, height / 2);
        const std::array<int, 3> right = colourAt(pixels, width * 3 / 4, height / 2);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(left[size_t(c)], red[size_t(c)], 2) << "red, channel " << c;
            EXPECT_NEAR(right[size_t(c)], grey[size_t(c)], 2) << "grey, channel " << c;
        }
    };

    {
        SCOPED_TRACE("recorded");
        const QString path = TestEnvironment::root() + "/patches.mp4";
        Media::AssetWriterSettings settings = settingsFor(path);
        settings.audio.clear();
        auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settings, true);
        writer->startSession(t0);
        auto bytes = std::make_shared<QByteArray>(320 * 240 * 4, char(0));
        // The picture already has the movie's size of 320 × 240, so no scaling blurs the patches;
        // columns 0 to 159 are red and the rest grey.
        for (int i = 0; i < 320 * 240; ++i)
            for (int c = 0; c < 3; ++c)
                (*bytes)[4 * i + c] = char(((i % 320) < 160 ? red : grey)[size_t(c)]);
        Media::VideoSample sample;
        sample.pixels = Media::PixelBuffer { reinterpret_cast<const uchar*>(bytes->constData()), 320 * 4, 320, 240, bytes };
        sample.timing.presentationTimeStamp = t0;
        ASSERT_TRUE(writer->appendVideo(sample));
        writer->markVideoAsFinished();
        writer->endSession(at(0.1));
        ASSERT_TRUE(finishAndWait(*writer));
        ASSERT_EQ(writer->status(), Media::AssetWriter::Status::completed);
        check(path, 320, 240);
    }
    // Movies that do not say: HD ones are read as BT.709, smaller ones as BT.601, as players take them.
    for (const auto& [matrix, width, height] : { std::tuple { "bt709", 1280, 720 }, std::tuple { "bt601", 640, 480 } }) {
        SCOPED_TRACE(matrix);
        const QString path = TestEnvironment::root() + QStringLiteral("/untagged-%1.mp4").arg(width);
        const QString raw = path + ".rgb";
        {
            // One row serves for the whole picture. The indices 2, 1, 0 turn the blue, green, red
            // of the arrays into the order that rgb24 wants.
            QByteArray row;
            for (int x = 0; x < width; ++x)
                for (const int c : { 2, 1, 0 })
                    row.append(char((x < width / 2 ? red : grey)[size_t(c)]));
            // The file closes at the end of this block, which flushes it: ffmpeg must find every
            // row on disk.
            QFile file(raw);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            for (int y = 0; y < height; ++y)
                file.write(row);
        }
        // The scale filter converts with the matrix under test and in limited range, and the low
        // crf keeps the coding loss small, so that a difference above 2 points to the reader's
        // choice of matrix.
        FFprobe::run(QStringLiteral("ffmpeg"),
            { "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", QStringLiteral("%1x%2").arg(width).arg(height),
                "-i", raw, "-vf", QStringLiteral("scale=out_color_matrix=%1:out_range=tv,format=yuv420p").arg(matrix),
                "-frames:v", "1", "-c:v", "libx264", "-crf", "10", path });
        // Stops here if ffmpeg produced nothing, rather than letting the reader fail on a missing
        // file.
        ASSERT_TRUE(QFileInfo::exists(path));
        check(path, width, height);
    }
}

TEST(MovieFile, AStillScreenSentAgainCostsAlmostNothingInAHighProfileMovie)
{
    // A detailed picture changing every frame for a third of a second, then still, sent again every quarter second
    // as a recording does: the first copies of a still picture are where a coder that refines its last picture
    // spends kilobytes.
    const QString path = TestEnvironment::root() + "/still.mp4";
    Media::AssetWriterSettings settings = settingsFor(path);
    settings.video.width = 640;
    settings.video.height = 480;
    settings.audio.clear();
    auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settings, true);
    writer->startSession(t0);
    constexpr int changing = 10;
    constexpr int repeats = 8;
    // A fixed start makes the noise, and with it the sizes of the packets, the same in every run.
    quint32 seed = 1;
    for (int k = 0; k < changing; ++k) {
        auto bytes = std::make_shared<QByteArray>(640 * 480 * 4, char(0));
        for (int i = 0; i < 640 * 480 * 4; ++i) {
            // The multiplication wraps at 32 bits, as unsigned arithmetic does, and the top four
            // bits give noise of 0 to 15. On it lies a ramp across the columns that moves by 9 for
            // each picture: column 10 of picture 3 gets 10 + 27 = 37 plus noise.
            seed = seed * 1664525u + 1013904223u;
            (*bytes)[i] = char((i / 4 % 640 + k * 9 + int(seed >> 28)) & 0xff);
        }
        Media::VideoSample sample;
        sample.pixels = Media::PixelBuffer { reinterpret_cast<const uchar*>(bytes->constData()), 640 * 4, 640, 480, bytes };
        sample.timing.presentationTimeStamp = at(k / 30.0);
        ASSERT_TRUE(offer(*writer, [&] { return writer->appendVideo(sample); })) << k;
    }
    // A repeat carries no pixels, only the flag and a time. The last changed picture stands at 0.3
    // s; the repeats follow from about 0.58 s to 2.33 s, and the session ends a quarter second
    // after the last.
    for (int r = 1; r <= repeats; ++r) {
        Media::VideoSample repeat;
        repeat.repeatsPreviousPicture = true;
        repeat.timing.presentationTimeStamp = at(changing / 30.0 + r * 0.25);
        ASSERT_TRUE(offer(*writer, [&] { return writer->appendVideo(repeat); })) << r;
    }
    writer->markVideoAsFinished();
    writer->endSession(at(changing / 30.0 + repeats * 0.25 + 0.25));
    ASSERT_TRUE(finishAndWait(*writer));
    ASSERT_EQ(writer->status(), Media::AssetWriter::Status::completed);

    const auto streams = FFprobe::streams(path);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].profile, "High");
    const auto& packets = streams[0].packets;
    ASSERT_EQ(packets.size(), changing + repeats);
    // Packets 0 to 9 are the changing pictures, so the repeats start at packet 10. Even the first
    // of them has to stay under 100 bytes.
    for (int r = 0; r < repeats; ++r)
        EXPECT_LT(packets[changing + r].bytes, 100) << "repeat " << r;
    // And the still picture is the last one that changed, as it was.
    const QList<QByteArray> pictures = FFprobe::pictures(path, 640, 480);
    ASSERT_EQ(pictures.size(), changing + repeats);
    // Equal byte for byte once decoded: small packets would be worth little if the still picture
    // drifted.
    EXPECT_EQ(pictures.last(), pictures.at(changing - 1));
}

TEST(MovieFile, NothingIsWrittenThroughALinkOrOverAFile)
{
    const QString target = TestEnvironment::root() + "/target";
    const QString link = TestEnvironment::root() + "/link.mp4";
    // The target does not exist. A writer that followed the link would create it, which the check
    // at the end would notice.
    ASSERT_TRUE(QFile::link(target, link));
    const QString existing = TestEnvironment::root() + "/existing.mp4";
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    for (const QString& path : { link, existing }) {
        try {
            Media::makeFFmpegAssetWriterFactory()->startWriting(settingsFor(path), true);
            // Reached only if startWriting did not throw.
            ADD_FAILURE() << "wrote " << path.toStdString();
        } catch (const Media::MediaError& error) {
            EXPECT_EQ(error.domain(), Media::MediaError::posixDomain);
            // An exclusive create reports this both for a file and for a link, even a dangling
            // one, so one check serves both paths.
            EXPECT_EQ(error.code(), EEXIST);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Files::readAll(existing).value_or(QByteArray()), "keep");
}

TEST(MovieFile, AFileSizeLimitStopsWritingAndLeavesWhatWasWrittenPlayable)
{
    const QString path = TestEnvironment::root() + "/limited.mp4";
    auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settingsFor(path), true);
    writer->startSession(t0);
    // Enough for complete fragments to reach the disk before the limit comes down; without them
    // nothing playable could be left.
    feed(*writer, 0, 2.2);
    // The first fragments are on disk once the movie plays.
    ASSERT_TRUE(waitUntil([&] { return Media::probeMovie(path).isPlayable(); }));

    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard one stays, since a process without privileges could
    // not raise it again afterwards.
    rlimit limited = previous;
    // Room for 100 bytes more than the file has now, too little for another fragment.
    limited.rlim_cur = rlim_t(QFileInfo(path).size() + 100);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Goes on where the first feed stopped, at 2.2 s, in steps of 0.1 s and up to 6 s at most, but
    // only while the writer still writes.
    for (int i = 22; i < 60 && writer->status() == Media::AssetWriter::Status::writing; ++i)
        feed(*writer, i / 10.0, (i + 1) / 10.0);
    const bool failed = waitUntil([&] { return writer->status() == Media::AssetWriter::Status::failed; });
    // The limit holds for the whole process, so it is lifted before the first ASSERT that could
    // leave the test; otherwise later tests would fail to write their files.
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(writer->error());
    EXPECT_EQ(writer->error()->domain(), Media::MediaError::posixDomain);
    EXPECT_EQ(writer->error()->code(), EFBIG);
    // A failed writer refuses samples for good, which is what lets offer() give up.
    EXPECT_FALSE(writer->appendVideo(picture(7, 1)));

    EXPECT_TRUE(Media::probeMovie(path).isPlayable());
    const auto streams = FFprobe::streams(path);
    ASSERT_EQ(streams.size(), 3);
    // 30 pictures at 0.03 s are 0.9 s of the movie, well short of the 2.2 s fed before the limit.
    EXPECT_GE(streams[0].packets.size(), 30);
}

TEST(MovieFile, AWriterDroppedUnfinishedLeavesItsFragments)
{
    const QString path = TestEnvironment::root() + "/dropped.mp4";
    {
        // The writer goes out of scope at the end of this block without finishWriting, as when a
        // recording is abandoned. The wait before it makes sure that there is something on disk to
        // be left.
        auto writer = Media::makeFFmpegAssetWriterFactory(2)->startWriting(settingsFor(path), true);
        writer->startSession(t0);
        feed(*writer, 0, 2.5);
        ASSERT_TRUE(waitUntil([&] { return Media::probeMovie(path).isPlayable(); }));
    }
    const auto streams = FFprobe::streams(path);
    ASSERT_EQ(streams.size(), 3);
    // Every track must have got its share of the fragments, not the video alone; 0.9 s of the 2.5
    // s fed is enough.
    for (const auto& stream : streams)
        EXPECT_GE(stream.end(), 0.9);
}
