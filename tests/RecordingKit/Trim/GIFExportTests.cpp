/*
 * Tests turning a movie, or a stretch of it, into a GIF, at two levels. The first tests hand
 * GIFFrames a made-up source whose pictures carry their own index, so instants, repeats and
 * picture sizes are checked with no file or decoder. The later ones write real movies with
 * NumberedMovie or MovieWriter into a temporary folder, run GIFExport::exportNow on them, and
 * compare its summary with the bytes on disk. The expected numbers rest on 15 instants a second
 * taken from samples at 30 a second.
 */
#include "MovieWriter.h"
#include "NumberedMovie.h"

#include "Platform/Async/Cancellation.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Media/MovieReader.h"
#include "RecordingKit/GIFExport.h"
#include "RecordingKit/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using Media::MediaTime;
using Media::TimeRange;

namespace {

/// A source of `samples` samples at 30 per second from `firstTime`, each picture filled with its own index.
GIFFrames::Source fakeSource(int samples, MediaTime duration, MediaTime firstTime = MediaTime::zero(),
    int width = 64, int height = 36, std::shared_ptr<int>* sought = nullptr)
{
    // The index is shared because seek and next both work on it after this function has returned:
    // a seek moves the place that the following next reads from.
    auto next = std::make_shared<int>(0);
    if (sought)
        *sought = next;
    GIFFrames::Source source;
    source.naturalWidth = width;
    source.naturalHeight = height;
    source.duration = duration;
    // Seeking counts from zero and takes no account of firstTime. The tiny addition keeps a time
    // that lies on a sample from falling to the one before it through rounding: 0.1 s times 30
    // must give 3, not 2.
    source.seek = [next](const MediaTime& time) { *next = std::max(0, int(std::floor(time.seconds() * 30 + 1e-9))); };
    source.next = [next, samples, firstTime]() -> std::optional<GIFFrames::Sample> {
        if (*next >= samples)
            return std::nullopt;
        const int index = (*next)++;
        // The picture is made when asked for, at the size asked for. Its bytes all hold the index,
        // so the first byte is enough to tell which sample is shown, for indices up to 255.
        return GIFFrames::Sample { firstTime + MediaTime(index, 30), [index](int w, int h) {
                                      return Media::BGRAPicture { w, h,
                                          std::vector<std::uint8_t>(size_t(w) * size_t(h) * 4, std::uint8_t(index)) };
                                  } };
    };
    return source;
}

// Hidden files are listed too, so that a leftover under a hidden temporary name is noticed as
// well.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(GIFExportTests, sizesAndTheirWidths)
{
    EXPECT_EQ(GIFExport::allSizes(), QList({ GIFExport::Size::small, GIFExport::Size::medium, GIFExport::Size::large }));
    for (const GIFExport::Size size : GIFExport::allSizes())
        EXPECT_EQ(GIFExport::size(GIFExport::rawValue(size)), size);
    EXPECT_EQ(GIFExport::size("Medium"), std::nullopt);
    struct Case {
        int video;
        int small, medium, large;
    };
    // A video narrower than a size's limit keeps its own width: medium gives 800 for 1920 but 640
    // for 640. Large is the video's own width in both cases.
    for (const Case c : { Case { 1920, 480, 800, 1920 }, Case { 640, 480, 640, 640 } }) {
        EXPECT_EQ(GIFExport::maxWidth(GIFExport::Size::small, c.video), c.small);
        EXPECT_EQ(GIFExport::maxWidth(GIFExport::Size::medium, c.video), c.medium);
        EXPECT_EQ(GIFExport::maxWidth(GIFExport::Size::large, c.video), c.large);
    }
}

TEST(GIFExportTests, instantCountsAndPictureSizes)
{
    struct Case {
        MediaTime length;
        std::int64_t count;
    };
    // At 15 instants a second, 1 s gives 15, half a second 7.5 and so 8, and 2.04 s gives 30.6 and
    // so 31. An empty range still has one instant, so a GIF of it has a picture.
    for (const Case c : { Case { MediaTime(1, 1), 15 }, Case { MediaTime(1, 2), 8 }, Case { MediaTime(204, 100), 31 },
             Case { MediaTime::zero(), 1 } }) {
        GIFFrames frames(fakeSource(300, MediaTime(10, 1)), TimeRange { MediaTime(1, 1), c.length }, 1000);
        EXPECT_EQ(frames.count(), c.count) << c.length.seconds();
    }
    struct Size {
        int width, height, cap, expectedWidth, expectedHeight;
    };
    // The cap limits the width, and the height follows in proportion: 1080 × 480 / 1920 = 270. A
    // cap above the width does not enlarge, and 3×1 capped at 1 keeps a height of 1 where a third
    // of a pixel would round to nothing.
    for (const Size s : { Size { 1920, 1080, 480, 480, 270 }, Size { 1920, 1080, 800, 800, 450 },
             Size { 1920, 1080, 1920, 1920, 1080 }, Size { 640, 360, 800, 640, 360 }, Size { 3, 1, 1, 1, 1 } }) {
        GIFFrames frames(fakeSource(1, MediaTime(1, 1), MediaTime::zero(), s.width, s.height), std::nullopt, s.cap);
        EXPECT_EQ(frames.width(), s.expectedWidth);
        EXPECT_EQ(frames.height(), s.expectedHeight);
    }
}

TEST(GIFExportTests, instantsShowTheSampleOnScreenThenAndRepeatTheLast)
{
    // Samples at every 1/30 s: instant i shows sample 2i; past the last sample it repeats.
    GIFFrames frames(fakeSource(20, MediaTime(2, 1)), std::nullopt, 64);
    std::vector<int> shown;
    std::vector<bool> repeats;
    while (auto frame = frames.next()) {
        shown.push_back(frame->picture->front());
        repeats.push_back(frame->repeats);
    }
    // Two seconds of duration make 30 instants, although the 20 samples end after two thirds of a
    // second.
    ASSERT_EQ(shown.size(), 30u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(shown[size_t(i)], 2 * i);
        EXPECT_FALSE(repeats[size_t(i)]);
    }
    // Instant 10 shows the last sample, 19, for the first time; the rest repeat it.
    for (size_t i = 10; i < 30; ++i) {
        EXPECT_EQ(shown[i], 19);
        EXPECT_EQ(repeats[i], i > 10) << i;
    }

    // A first sample after the range's start stands in for the instants before it.
    GIFFrames late(fakeSource(5, MediaTime(1, 1), MediaTime(1, 5)), std::nullopt, 64);
    // The first sample comes at 0.2 s, which is instant 3. Instants 0 to 2 borrow it, the third of
    // them as a repeat, and the fourth call reaches the sample's own time.
    EXPECT_EQ(late.next()->picture->front(), 0);
    EXPECT_EQ(late.next()->picture->front(), 0);
    EXPECT_TRUE(late.next()->repeats);
    EXPECT_EQ(late.next()->picture->front(), 0);

    // A source without samples can be set up; the error comes when the first picture is asked for.
    GIFFrames none(fakeSource(0, MediaTime(1, 1)), std::nullopt, 64);
    EXPECT_THROW(none.next(), RecordingError);
}

TEST(GIFExportTests, sizesNoGIFCanHoldAreRefusedBeforeAnyFile)
{
    // A GIF stores its width and height in 16 bits each, so neither can exceed 65535, and a width
    // of 0 holds no picture. The cap of 100000 is above the widths here, so scaling cannot bring a
    // size back into range. The constructor itself has to throw, before a file has been named.
    for (const auto& size : { std::pair { 70000, 10 }, std::pair { 0, 10 }, std::pair { 10, 100000 } }) {
        try {
            GIFFrames frames(fakeSource(1, MediaTime(1, 1), MediaTime::zero(), size.first, size.second), std::nullopt,
                100000);
            ADD_FAILURE() << size.first << "×" << size.second;
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), RecordingError::Case::noFrames);
        }
    }
}

TEST(GIFExportTests, exportOfARealMovieReportsProgressAndItsSummary)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("clip.mp4");
    NumberedMovie::write(movie, NumberedMovie::Options { 320, 180, 60, 30, {} });
    const QString gif = folder.filePath("clip.gif");
    QList<double> progress;
    // The range starts at 0.5 s and is 1 s long, which makes 15 instants. At a width of 160 the
    // 320×180 picture halves to 160×90.
    const GIFExport::Summary summary = GIFExport::exportNow(movie,
        TimeRange { MediaTime(1, 2), MediaTime(1, 1) }, 160, gif, [&](double f) { progress.append(f); },
        Async::CancellationToken::none());
    EXPECT_EQ(summary.width, 160);
    EXPECT_EQ(summary.height, 90);
    EXPECT_EQ(summary.instants, 15);
    EXPECT_GE(summary.frames, 14);
    EXPECT_LE(summary.frames, 15);
    EXPECT_EQ(summary.bytes, QFileInfo(gif).size());
    // One report per instant, each the share done so far: the first is 1/15 and the last exactly
    // 1.
    ASSERT_EQ(progress.size(), 15);
    EXPECT_EQ(progress.first(), 1.0 / 15);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(Files::readAll(gif)->left(6), "GIF89a");
}

TEST(GIFExportTests, failuresLeaveNoFile)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("clip.mp4");
    NumberedMovie::write(movie, NumberedMovie::Options { 320, 180, 60, 30, { 440 } });
    {
        SCOPED_TRACE("cancelled");
        Async::CancellationToken cancel;
        const QString gif = folder.filePath("cancelled.gif");
        // The movie's 60 pictures last two seconds and make 30 instants, so the share passes 0.3
        // at about the tenth. The export is then cancelled from inside its own progress call, with
        // part of the work done.
        EXPECT_THROW(GIFExport::exportNow(movie, std::nullopt, 320, gif, [&](double f) {
            if (f > 0.3)
                cancel.cancel();
        }, cancel),
            Async::CancellationError);
        EXPECT_FALSE(QFile::exists(gif));
    }
    {
        SCOPED_TRACE("no video track");
        const QString sound = folder.filePath("sound.mp4");
        MovieWriter::write(sound, MovieWriter::Options { 0, 0, true });
        try {
            GIFExport::exportNow(sound, std::nullopt, 320, folder.filePath("s.gif"), {}, {});
            ADD_FAILURE() << "made a GIF of sound";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), RecordingError::Case::noFrames);
        }
        EXPECT_FALSE(QFile::exists(folder.filePath("s.gif")));
    }
    {
        SCOPED_TRACE("the disk full mid-GIF");
        // Limiting the size of files stands in for a full disk. Going past the limit raises
        // SIGXFSZ, which would end the test program; with the signal ignored, the write fails with
        // an error that the export has to report.
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. The hard one stays as it was, so the old value can be
        // put back.
        struct rlimit small = old;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        const QString gif = folder.filePath("full.gif");
        EXPECT_ANY_THROW(GIFExport::exportNow(movie, std::nullopt, 320, gif, {}, Async::CancellationToken::none()));
        // The limit holds for the whole process, so it is lifted before anything else writes. The
        // expectation above catches the exception, so this line is reached when the export throws.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(QFile::exists(gif));
    }
    // A search of the folder for names containing ".gif" also finds temporary files that the
    // checks by exact name would miss.
    EXPECT_EQ(entries(folder.path()).filter(".gif"), QStringList());
}

TEST(GIFExportTests, gifSizesOfRealClips)
{
    QTemporaryDir folder;
    struct Clip {
        int width, height;
        GIFExport::Size size;
        int gifWidth, gifHeight;
    };
    const QString wide = folder.filePath("wide.mp4");
    const QString narrow = folder.filePath("narrow.mp4");
    NumberedMovie::write(wide, NumberedMovie::Options { 1920, 1080, 3, 30, {} });
    NumberedMovie::write(narrow, NumberedMovie::Options { 640, 360, 3, 30, {} });
    for (const Clip c : { Clip { 1920, 1080, GIFExport::Size::small, 480, 270 },
             Clip { 1920, 1080, GIFExport::Size::medium, 800, 450 }, Clip { 1920, 1080, GIFExport::Size::large, 1920, 1080 },
             Clip { 640, 360, GIFExport::Size::medium, 640, 360 } }) {
        const QString gif = folder.filePath("out.gif");
        // Without this, a file left by the case before could pass for the result of this one.
        QFile::remove(gif);
        const GIFExport::Summary summary = GIFExport::exportNow(c.width == 1920 ? wide : narrow, std::nullopt,
            GIFExport::maxWidth(c.size, c.width), gif, {}, Async::CancellationToken::none());
        EXPECT_EQ(summary.width, c.gifWidth);
        EXPECT_EQ(summary.height, c.gifHeight);
        // The logical screen size in the file says the same.
        const QByteArray bytes = *Files::readAll(gif);
        // Width and height follow the six-byte signature, low byte first: 480 is stored as 0xE0,
        // 0x01. The casts keep a byte above 127 from turning negative and spoiling the sum.
        EXPECT_EQ(quint8(bytes[6]) | quint8(bytes[7]) << 8, c.gifWidth);
        EXPECT_EQ(quint8(bytes[8]) | quint8(bytes[9]) << 8, c.gifHeight);
    }
}

// A recording has whatever size its area had, and a GIF of it is scaled to a width that seldom divides evenly: every
// picture, whatever its width and height, is converted whole into the GIF.
TEST(GIFExportTests, gifsOfOddSizes)
{
    QTemporaryDir folder;
    struct Clip {
        int width, height;
        int maxWidth;
        int gifWidth, gifHeight;
    };
    // Heights round to the nearest pixel: 200 × 480 / 680 = 141.2 gives 141, and 34 × 17 / 66 =
    // 8.8 gives 9. The movies have even sizes, as their 4:2:0 pictures need, while the GIFs may
    // come out odd in either direction.
    for (const Clip c : { Clip { 680, 200, 680, 680, 200 }, Clip { 680, 200, 480, 480, 141 },
             Clip { 66, 34, 66, 66, 34 }, Clip { 702, 222, 351, 351, 111 }, Clip { 66, 34, 17, 17, 9 } }) {
        SCOPED_TRACE(QStringLiteral("%1×%2 no wider than %3").arg(c.width).arg(c.height).arg(c.maxWidth).toStdString());
        const QString movie = folder.filePath("odd.mp4");
        const QString gif = folder.filePath("odd.gif");
        QFile::remove(movie);
        QFile::remove(gif);
        NumberedMovie::write(movie, NumberedMovie::Options { c.width, c.height, 3, 30, {} });
        const GIFExport::Summary summary
            = GIFExport::exportNow(movie, std::nullopt, c.maxWidth, gif, {}, Async::CancellationToken::none());
        EXPECT_EQ(summary.width, c.gifWidth);
        EXPECT_EQ(summary.height, c.gifHeight);
        // Qt decodes the first picture here, so the size is also checked on what the file holds
        // and not just on the summary.
        const QImage first(gif);
        EXPECT_EQ(first.size(), QSize(c.gifWidth, c.gifHeight));
    }
}
