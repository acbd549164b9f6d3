/*
 * Tests cutting a time range out of a movie and putting the cut in the original's place or beside
 * it. The export tests trim movies whose pictures carry their frame number and read the result
 * back through a reader, a stream probe and a packet decoder, so a wrong cut shows up as a wrong
 * number. One six-second movie is shared, so tests that replace a movie or change its permissions
 * work on a copy. The replace tests mostly run over tiny text files with steps that fail on
 * demand, then twice with the real steps. The tests that lower the process's file size limit
 * restore it before they look at the folder.
 */
#include "NumberedMovie.h"

#include "FFprobe.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/Media/MovieReader.h"
#include "RecordingKit/GIFExport.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/VideoTrim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

using Media::MediaTime;
using Media::TimeRange;

namespace {

// Hidden files are listed so that a leftover temporary file shows up. Subfolders are not, which
// keeps the replace fixture's own trash folder out of the result. Sorting by name makes the list
// comparable with a literal one.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The single byte matters twice: tests compare it later to see that a file was left alone, and it
// is no movie, so the file also serves as a damaged one.
void touch(const QString& path) { Files::createExclusive(path, "x"); }

/// The six-second movie of the trim tests, written once per run.
const QString& sixSeconds()
{
    // Static, so the folder outlives every test that uses the path and is removed when the process
    // ends. It must stand before the path, whose initialiser writes into it.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("clip.mp4"));
        // The defaults give 180 pictures at 30 a second, a key frame each second and two sound
        // tracks. The expected numbers and stream counts of the tests below follow from these
        // values.
        NumberedMovie::write(file, NumberedMovie::Options {});
        return file;
    }();
    return path;
}

// Gives −1 both when the movie yields no picture and when the blocks of its first one cannot be
// read, so either case fails a comparison with a real frame number.
int firstNumber(const QString& path)
{
    Media::MovieReader reader(path);
    const auto picture = reader.next();
    if (!picture)
        return -1;
    // The picture is asked for at its own size, and the same width and height go to the number
    // reader, which needs them to find the blocks in the bytes.
    return NumberedMovie::numberShown(picture->bgra(picture->width(), picture->height()).bytes, picture->width(),
        picture->height());
}

} // namespace

// Each case fills a folder with the names present and asks for a free one. The first name has no
// number and counting starts at 2.
TEST(VideoTrimTests, freeNamesFollowTheNumbersAndFillGaps)
{
    struct Case {
        QStringList present;
        QString base;
        std::optional<QString> suffix;
        QString extension;
        QString expected;
    };
    // With "Clip trimmed.mp4" and "Clip trimmed 3.mp4" present the answer is 2, the lowest free
    // number, not 4. Without a suffix the number follows the base directly, and an empty extension
    // still leaves the dot at the end.
    const QList<Case> cases {
        { {}, "Clip", QStringLiteral("trimmed"), "mp4", "Clip trimmed.mp4" },
        { { "Clip trimmed.mp4" }, "Clip", QStringLiteral("trimmed"), "mp4", "Clip trimmed 2.mp4" },
        { { "Clip trimmed.mp4", "Clip trimmed 2.mp4" }, "Clip", QStringLiteral("trimmed"), "mp4", "Clip trimmed 3.mp4" },
        { { "Clip trimmed.mp4", "Clip trimmed 3.mp4" }, "Clip", QStringLiteral("trimmed"), "mp4", "Clip trimmed 2.mp4" },
        { {}, "Clip", std::nullopt, "gif", "Clip.gif" },
        { { "Clip.gif" }, "Clip", std::nullopt, "gif", "Clip 2.gif" },
        { {}, "Clip", QStringLiteral("trimmed"), "", "Clip trimmed." },
    };
    for (const Case& c : cases) {
        // A new folder for each case, since names left from the case before would count as taken.
        QTemporaryDir folder;
        for (const QString& name : c.present)
            touch(folder.filePath(name));
        const QUrl url = VideoTrim::uniqueURL(QUrl::fromLocalFile(folder.path()), c.base, c.suffix, c.extension);
        EXPECT_EQ(url.toLocalFile(), folder.filePath(c.expected)) << c.expected.toStdString();
    }
}

TEST(VideoTrimTests, allNumbersTakenGivesAnUncheckedUUIDName)
{
    QTemporaryDir folder;
    touch(folder.filePath("Clip trimmed.mp4"));
    // Together with the unnumbered file this takes 10,000 names, up to and including number 10000,
    // so that no numbered name is left to try.
    for (int n = 2; n <= 10'000; ++n)
        touch(folder.filePath(QStringLiteral("Clip trimmed %1.mp4").arg(n)));
    const QString name = QFileInfo(VideoTrim::uniqueURL(QUrl::fromLocalFile(folder.path()), "Clip",
                                       QStringLiteral("trimmed"), "mp4")
                                       .toLocalFile())
                             .fileName();
    // The pattern wants 36 characters of upper-case hexadecimal digits and hyphens, the length of
    // a UUID written without braces. The anchors rule out anything before or after.
    EXPECT_TRUE(QRegularExpression("^Clip trimmed [0-9A-F-]{36}\\.mp4$").match(name).hasMatch()) << name.toStdString();
}

TEST(VideoTrimTests, exportCopiesTheRangeOfEveryTrackStartingAtItsFirstPicture)
{
    struct Case {
        double start;
        double end;
    };
    // 2.5 s lies between two key frames (one a second); 2.51 s inside the picture shown from 2.5 s.
    for (const Case c : { Case { 2.0, 5.0 }, Case { 2.5, 5.0 }, Case { 2.51, 4.99 } }) {
        QTemporaryDir folder;
        const QString out = folder.filePath("clip trimmed.mp4");
        // At 600 units a second one frame is 20 units, and all the times used here are whole: 2.51
        // s is 1506 and 4.99 s is 2994.
        const TimeRange range = TimeRange::fromStartToEnd(MediaTime::fromSeconds(c.start, 600),
            MediaTime::fromSeconds(c.end, 600));
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(sixSeconds()), range, QUrl::fromLocalFile(out)));

        // The picture on screen at a time is the rounded-down frame number: 2.51 × 30 = 75.3 gives
        // 75. The small addend keeps a product that floating point puts just under a whole number
        // from losing a frame.
        EXPECT_EQ(firstNumber(out), int(std::floor(c.start * 30 + 1e-6))) << c.start;
        const QList<FFprobe::Stream> streams = FFprobe::streams(out);
        // One video stream and two sound streams, one per tone. The check is an assertion because
        // the lines below index into the list.
        ASSERT_EQ(streams.size(), 3);
        EXPECT_EQ(streams.at(0).type, "video");
        const double length = c.end - c.start;
        for (const FFprobe::Stream& stream : streams)
            EXPECT_NEAR(stream.duration, length, 1.0 / 30) << stream.type.toStdString() << " from " << c.start;
        Media::MovieReader reader(out);
        EXPECT_NEAR(reader.duration().seconds(), length, 1.0 / 30);
        int pictures = 0;
        while (reader.next())
            ++pictures;
        // Off by one is allowed because a cut inside a picture's time still shows that picture:
        // 2.51 to 4.99 s is 74.4 frames long but touches pictures 75 to 149, which are 75.
        EXPECT_NEAR(pictures, length * 30, 1) << c.start;
    }
}

TEST(VideoTrimTests, aTrimmedFileHoldsNothingFromOutsideItsRange)
{
    struct Case {
        double start;
        double end;
    };
    // Key frames once a second: cuts between them, on one, and inside the first second.
    for (const Case c : { Case { 2.5, 5.0 }, Case { 2.51, 4.99 }, Case { 2.0, 3.5 }, Case { 0.4, 0.9 } }) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end << " s");
        QTemporaryDir folder;
        const QString out = folder.filePath("clip trimmed.mp4");
        const TimeRange range = TimeRange::fromStartToEnd(MediaTime::fromSeconds(c.start, 600),
            MediaTime::fromSeconds(c.end, 600));
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(sixSeconds()), range, QUrl::fromLocalFile(out)));

        // Every packet decoded, those an edit list hides too: each picture of the range once, in order, no other.
        // The pictures made again come from another encoder's settings than this movie's: their parameter sets join
        // the header under identifiers of their own.
        const NumberedMovie::Contents contents = NumberedMovie::everyPacket(out);
        EXPECT_EQ(contents.decodingErrors, 0);
        EXPECT_EQ(contents.inBandParameterSets, 0);
        const int first = int(std::floor(c.start * 30 + 1e-6));
        // The end is exclusive: 5.0 s gives ceil(150 − 0.000001) − 1 = 149, while 4.99 s gives
        // ceil(149.7) − 1 = 149 too, as that picture is still partly inside. For 0.4 to 0.9 s the
        // range is 12 to 26.
        const int last = int(std::ceil(c.end * 30 - 1e-6)) - 1;
        std::vector<int> expected;
        for (int n = first; n <= last; ++n)
            expected.push_back(n);
        // Comparing whole lists catches a missing picture, a repeated one, a wrong order and any
        // picture kept from the key frame before the cut.
        EXPECT_EQ(contents.pictures, expected);
        ASSERT_EQ(contents.soundSeconds.size(), 2u);
        // Sound comes in packets of about 21 ms: at most one of them reaches past each end.
        for (const double seconds : contents.soundSeconds)
            EXPECT_LE(seconds, c.end - c.start + 0.05);
        EXPECT_EQ(firstNumber(out), first);
    }
}

TEST(VideoTrimTests, aCutInsideAStillStretchBeginsAndEndsWhereAsked)
{
    struct Case {
        QList<std::pair<int, int>> stills;
        double start;
        double end;
        /// The picture on screen at the start, stored before it.
        int shown;
    };
    // A recording stores a picture only when the screen changes. Key frames once a second: the picture on screen
    // at the start comes after one (made again) or is one (copied); the end lies inside a still stretch or not.
    const QList<Case> cases {
        { { { 40, 75 }, { 95, 115 } }, 2.0, 3.5, 39 },
        { { { 31, 60 } }, 1.5, 3.0, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end << " s");
        QTemporaryDir folder;
        const QString source = folder.filePath("still.mp4");
        // A beep ending just before the start must not be heard; the one after it must be heard where it was.
        NumberedMovie::write(source,
            NumberedMovie::Options { .frames = 120, .tones = { 880 }, .stills = c.stills,
                .beeps = { { c.start - 0.12, c.start - 0.02 }, { c.start + 0.3, c.start + 0.4 } } });
        const QString out = folder.filePath("still trimmed.mp4");
        const TimeRange range
            = TimeRange::fromStartToEnd(MediaTime::fromSeconds(c.start, 600), MediaTime::fromSeconds(c.end, 600));
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(source), range, QUrl::fromLocalFile(out)));
        const double length = c.end - c.start;

        // The start falls where nothing is stored, so the export has to reach back to an earlier
        // picture instead of beginning with the next stored one.
        EXPECT_EQ(firstNumber(out), c.shown);
        const QList<FFprobe::Stream> streams = FFprobe::streams(out);
        ASSERT_EQ(streams.size(), 2);
        ASSERT_FALSE(streams.at(0).packets.isEmpty());
        // The earlier picture must be shown from the cut's very start. Keeping its distance from
        // the next picture, or starting late, would put the sound out of step.
        EXPECT_NEAR(streams.at(0).packets.first().time, 0, 1e-3);
        // The last stored picture has to be held up to the asked end, even where the next change
        // would have come later.
        EXPECT_NEAR(streams.at(0).end(), length, 1e-3);
        EXPECT_NEAR(streams.at(1).duration, length, 1e-3);

        const QList<float> sound = FFprobe::sound(out, 0);
        // At 48,000 samples a second the tolerance of 25 ms leaves room for about one AAC packet
        // of 1024 samples, roughly 21 ms.
        EXPECT_NEAR(sound.size() / 48000.0, length, 0.025);
        const auto loud = [](float value) { return std::abs(value) > 0.1f; };
        // Position of the first loud sample. A remnant of the beep before the cut would put it
        // near 0, and when nothing is loud it equals the sample count, about 1.5 s, so both fail
        // the check for 0.3 s.
        const qsizetype heard = std::find_if(sound.cbegin(), sound.cend(), loud) - sound.cbegin();
        EXPECT_NEAR(heard / 48000.0, 0.3, 0.005);
    }
}

TEST(VideoTrimTests, aRecordingTrimmedBetweenKeyFramesIsOneStreamThatPlaysFromItsHeader)
{
    // Key frames at 0, 2, 4 and 6 s; the screen still from 3.0 to 3.8 s and from 4.5 to 5.5 s. Cut at 3.4 s, the
    // pictures up to 4 s are coded again; at 1.5 s the cut lies in a stretch of changes.
    QTemporaryDir folder;
    const QString source = folder.filePath("recording.mp4");
    // 210 frames at 30 a second make seven seconds, with a key frame every 60 frames.
    NumberedMovie::writeRecording(source, NumberedMovie::Recording { .frames = 210, .keySeconds = 2 },
        [](int frame) -> std::optional<std::vector<std::uint8_t>> {
            // Frames 90 to 113 and 135 to 164 have no new picture, so the numbers shown there stay
            // at 89 and 134.
            if ((frame >= 90 && frame < 114) || (frame >= 135 && frame < 165))
                return std::nullopt;
            return NumberedMovie::numberedPicture(frame, 640, 360);
        });
    const NumberedMovie::Contents whole = NumberedMovie::everyPacket(source);
    // The source has to decode without errors first, or errors found in the trimmed file would say
    // nothing about the trim.
    ASSERT_EQ(whole.decodingErrors, 0);
    for (const double start : { 3.4, 1.5 }) {
        SCOPED_TRACE(testing::Message() << "from " << start << " s");
        // The start is part of the name because both exports go to the same folder and an export
        // does not replace an existing file.
        const QString out = folder.filePath(QStringLiteral("trimmed from %1.mp4").arg(start));
        const TimeRange range = TimeRange::fromStartToEnd(MediaTime::fromSeconds(start, 600), MediaTime::fromSeconds(6.5, 600));
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(source), range, QUrl::fromLocalFile(out)));

        // The pictures made again carry the recording's own parameter sets, which the header holds: nothing in band.
        const NumberedMovie::Contents trimmed = NumberedMovie::everyPacket(out);
        EXPECT_EQ(trimmed.decodingErrors, 0);
        EXPECT_EQ(trimmed.inBandParameterSets, 0);
        // The header must match byte for byte, so pictures coded again and pictures copied from
        // the recording are decoded with the same parameter sets.
        EXPECT_EQ(trimmed.videoHeader, whole.videoHeader);
        const QList<FFprobe::Stream> streams = FFprobe::streams(out);
        ASSERT_FALSE(streams.isEmpty());
        EXPECT_EQ(streams.at(0).profile, "High");
        // Every picture of the range in order; a still picture sent again costs as little as in the recording.
        ASSERT_FALSE(trimmed.pictures.empty());
        // 3.4 s is frame 102, in the first still stretch, so picture 89 is on screen. 1.5 s is
        // frame 45, which has a picture of its own.
        EXPECT_EQ(trimmed.pictures.front(), start > 3 ? 89 : 45);
        // Numbers may repeat, as a still picture is sent again, but may not go back.
        for (size_t i = 1; i < trimmed.pictures.size(); ++i) {
            EXPECT_GE(trimmed.pictures[i], trimmed.pictures[i - 1]) << "picture " << i;
            if (trimmed.pictures[i] == trimmed.pictures[i - 1]) {
                // The same index serves both lists because each picture comes from one packet, in
                // the same order. A repeat coded as a full picture instead of as "nothing changed"
                // would go over this bound.
                EXPECT_LT(trimmed.videoPacketBytes[i], 400) << "picture " << i << " repeats " << trimmed.pictures[i];
            }
        }
        // The end at 6.5 s is frame 195 and is exclusive, so 194 is the last.
        EXPECT_EQ(trimmed.pictures.back(), 194);
    }
}

TEST(VideoTrimTests, aTrimmedCopyOrGIFKeepsItsSourcesPermissionBits)
{
    // A read-only recording too: its copy is written first and takes the bits after.
    for (const int bits : { 0600, 0640, 0644, 0400 }) {
        SCOPED_TRACE(bits);
        // A new folder for each round, since QFile::copy refuses to write over an existing file.
        QTemporaryDir folder;
        const QString source = folder.filePath("private.mp4");
        ASSERT_TRUE(QFile::copy(sixSeconds(), source));
        // Set after the copy, so that the source has exactly these bits whatever the copy gave it.
        Files::setPermissionBits(source, bits);
        const TimeRange range
            = TimeRange::fromStartToEnd(MediaTime::fromSeconds(1, 600), MediaTime::fromSeconds(2, 600));
        const QString trimmed = folder.filePath("private trimmed.mp4");
        Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(source), range, QUrl::fromLocalFile(trimmed)));
        EXPECT_EQ(Files::permissionBits(trimmed), bits);
        const QString gif = folder.filePath("private.gif");
        // The GIF is made by a call that has finished when it returns, so its bits can be read at
        // once, without waiting on a task.
        GIFExport::exportNow(source, range, 160, gif, {}, Async::CancellationToken::none());
        EXPECT_EQ(Files::permissionBits(gif), bits);
    }
}

TEST(VideoTrimTests, exportNeverReplacesAndLeavesNothingWhenItFails)
{
    QTemporaryDir folder;
    const QString taken = folder.filePath("taken.mp4");
    touch(taken);
    // A start and a length, not a start and an end: this is from 1 s to 2 s.
    const TimeRange range { MediaTime(1, 1), MediaTime(1, 1) };
    // Gives the export's error, or nothing when it succeeded. An error of another type is not
    // caught and fails the test. Both returns spell out the optional because a lambda's return
    // statements must agree on one type.
    const auto failure = [&](const QString& source, const QString& destination) {
        try {
            Async::waitFor(
                VideoTrim::exportRange(QUrl::fromLocalFile(source), range, QUrl::fromLocalFile(destination)));
        } catch (const RecordingError& error) {
            return std::optional<RecordingError>(error);
        }
        return std::optional<RecordingError>();
    };
    const auto exists = failure(sixSeconds(), taken);
    ASSERT_TRUE(exists);
    // The code is the system's own for an existing file, so a caller can tell a taken name from a
    // failed export.
    EXPECT_EQ(exists->code(), EEXIST);
    EXPECT_EQ(Files::readAll(taken), QByteArray("x"));

    const QString damaged = folder.filePath("damaged.mp4");
    touch(damaged);
    EXPECT_TRUE(failure(damaged, folder.filePath("out.mp4")));
    // The exact list shows that neither the destination nor a hidden partial file was left behind.
    EXPECT_EQ(folderEntries(folder.path()), QStringList({ "damaged.mp4", "taken.mp4" }));
}

TEST(VideoTrimTests, exportPastAFileSizeLimitRemovesItsPartialFile)
{
    QTemporaryDir folder;
    struct rlimit old {};
    // The limit holds for the whole process, so the old value is kept to be put back for the tests
    // that follow.
    getrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, because an unprivileged process could
    // not raise it again. With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of
    // ending the process.
    struct rlimit small = old;
    small.rlim_cur = 20'000;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(Async::waitFor(VideoTrim::exportRange(QUrl::fromLocalFile(sixSeconds()),
                     TimeRange { MediaTime::zero(), MediaTime(6, 1) }, QUrl::fromLocalFile(folder.filePath("o.mp4")))),
        RecordingError);
    // Reached in any case, since EXPECT_THROW reports a failure without leaving the test.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(folderEntries(folder.path()).isEmpty());
}

namespace {

/// A replace over a folder with a fake export, a Trash that may refuse and moves that may fail.
struct ReplaceFixture {
    // Declared first because the paths below are built from it as members are initialised in
    // order.
    QTemporaryDir folder;
    QString video = folder.filePath("clip.mp4");
    QString kept = folder.filePath("clip trimmed.mp4");
    QString trashFolder = folder.filePath("trash");
    bool trashRefuses = false;
    bool exportFails = false;
    // Full destination paths. A move to one of them fails, so a test can break the move into
    // place, the move to the kept name, or both.
    QStringList failingMoveTargets;
    VideoTrim::Steps steps;

    ReplaceFixture()
    {
        Files::createExclusive(video, "whole");
        QDir().mkpath(trashFolder);
        // Ignores the source and range and writes a known word, by which a test tells the trimmed
        // file from the "whole" one. When told to fail it throws before creating anything.
        steps.write = [this](const QString&, const TimeRange&, const QString& destination) {
            if (exportFails)
                throw Media::MediaError(Media::MediaError::ffmpegDomain, -1);
            Files::createExclusive(destination, "trimmed");
        };
        // The failure comes before the rename, so the file stays at its old path, as with a rename
        // that the system refused.
        steps.move = [this](const QString& from, const QString& to) {
            if (failingMoveTargets.contains(to))
                throw Files::FileError("rename", from, EIO);
            Files::renameNoReplace(from, to);
        };
        // Does not look at the failing targets: the original can come back to the video's path
        // even in a test where the move step to that path fails.
        steps.putBack = [](const QString& trashed, const QString& original) {
            Files::renameNoReplace(trashed, original);
        };
    }

    VideoTrim::Replaced run()
    {
        // Stands in for the Trash by a rename into the fixture's folder and reports where the file
        // went. Refusing throws before the rename, so the video stays in place.
        const VideoTrim::Trash trash = [this](const QUrl& url) -> std::optional<QUrl> {
            if (trashRefuses)
                throw Files::FileError("trash", url.toLocalFile(), EXDEV);
            const QString to = trashFolder + "/clip.mp4";
            Files::renameNoReplace(url.toLocalFile(), to);
            return QUrl::fromLocalFile(to);
        };
        return VideoTrim::replaceNow(QUrl::fromLocalFile(video), TimeRange { MediaTime::zero(), MediaTime(1, 1) },
            QUrl::fromLocalFile(kept), trash, steps);
    }
    // A file that cannot be read gives "(none)", so a missing file shows up as a plain mismatch.
    QByteArray at(const QString& path) const { return Files::readAll(path).value_or("(none)"); }
};

} // namespace

TEST(VideoTrimTests, replaceOutcomes)
{
    {
        ReplaceFixture f;
        EXPECT_EQ(f.run(), VideoTrim::Replaced::replaced(QUrl::fromLocalFile(f.trashFolder + "/clip.mp4")));
        EXPECT_EQ(f.at(f.video), "trimmed");
        EXPECT_EQ(f.at(f.trashFolder + "/clip.mp4"), "whole");
        // Only the video's name remains: the trimmed file was moved, not copied, and the kept name
        // was not used.
        EXPECT_EQ(folderEntries(f.folder.path()), QStringList({ "clip.mp4" }));
    }
    {
        SCOPED_TRACE("the Trash refuses: both kept");
        ReplaceFixture f;
        f.trashRefuses = true;
        EXPECT_EQ(f.run(), VideoTrim::Replaced::keptBoth(QUrl::fromLocalFile(f.kept)));
        EXPECT_EQ(f.at(f.video), "whole");
        EXPECT_EQ(f.at(f.kept), "trimmed");
        // Exactly two files, so the hidden one the trimmed video was first written to is gone.
        EXPECT_EQ(folderEntries(f.folder.path()).size(), 2);
    }
    {
        SCOPED_TRACE("the kept name was taken meanwhile: the next free one");
        ReplaceFixture f;
        f.trashRefuses = true;
        Files::createExclusive(f.kept, "other");
        // The name asked for is a wish: when it is taken, numbering goes on from it and the other
        // file keeps its content.
        EXPECT_EQ(f.run(), VideoTrim::Replaced::keptBoth(QUrl::fromLocalFile(f.folder.filePath("clip trimmed 2.mp4"))));
        EXPECT_EQ(f.at(f.kept), "other");
    }
    {
        SCOPED_TRACE("the move into place fails: kept beside, the whole one in the Trash");
        ReplaceFixture f;
        // Only the move to the video's path fails, after the original has gone to the Trash. The
        // move to the kept name still works, so the outcome is "kept both" and not an error.
        f.failingMoveTargets = { f.video };
        EXPECT_EQ(f.run(), VideoTrim::Replaced::keptBoth(QUrl::fromLocalFile(f.kept)));
        EXPECT_EQ(f.at(f.kept), "trimmed");
        EXPECT_EQ(f.at(f.trashFolder + "/clip.mp4"), "whole");
    }
}

TEST(VideoTrimTests, replaceFailuresLoseNothing)
{
    {
        SCOPED_TRACE("the export fails: the folder as it was");
        ReplaceFixture f;
        f.exportFails = true;
        // The fake export throws a media error; callers are to see a RecordingError whichever step
        // failed.
        EXPECT_THROW(f.run(), RecordingError);
        EXPECT_EQ(folderEntries(f.folder.path()), QStringList({ "clip.mp4" }));
    }
    {
        SCOPED_TRACE("the Trash refuses and the move fails: no hidden file, the whole one untouched");
        ReplaceFixture f;
        f.trashRefuses = true;
        f.failingMoveTargets = { f.kept };
        EXPECT_THROW(f.run(), RecordingError);
        EXPECT_EQ(folderEntries(f.folder.path()), QStringList({ "clip.mp4" }));
        EXPECT_EQ(f.at(f.video), "whole");
    }
    {
        SCOPED_TRACE("both moves fail after the Trash: the whole one comes back, the trimmed one stays hidden");
        ReplaceFixture f;
        // With both targets failing the trimmed video has no place to go. The original is put back
        // from the Trash, and the trimmed one is left under its hidden name so that the work is
        // not lost.
        f.failingMoveTargets = { f.video, f.kept };
        try {
            f.run();
            ADD_FAILURE() << "no failure";
        } catch (const RecordingError& error) {
            // The system's code from the failed move is carried through to the caller.
            EXPECT_EQ(error.code(), EIO);
        }
        EXPECT_EQ(f.at(f.video), "whole");
        const QStringList left = folderEntries(f.folder.path());
        // Asserted before the list is indexed. The hidden name comes first because a dot sorts
        // before "clip.mp4".
        ASSERT_EQ(left.size(), 2);
        EXPECT_TRUE(left.at(0).startsWith(".clip-") && left.at(0).endsWith(".mp4")) << left.at(0).toStdString();
        EXPECT_EQ(f.at(f.folder.filePath(left.at(0))), "trimmed");
    }
}

TEST(VideoTrimTests, realReplaceMovesTheWholeVideoToTheTrash)
{
    QTemporaryDir folder;
    const QString video = folder.filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(sixSeconds(), video));
    const VideoTrim::Replaced outcome = Async::waitFor(VideoTrim::replace(QUrl::fromLocalFile(video),
        TimeRange { MediaTime(2, 1), MediaTime(3, 1) }, QUrl::fromLocalFile(folder.filePath("clip trimmed.mp4")),
        VideoTrim::moveToTrash));
    // Asserted first, as the URL read below is the Trash location only for this outcome.
    ASSERT_EQ(outcome.kind, VideoTrim::Replaced::Case::replaced);
    ASSERT_TRUE(outcome.url);
    const QString trashed = outcome.url->toLocalFile();
    EXPECT_TRUE(trashed.startsWith(Files::xdgDataHome() + "/Trash/files/")) << trashed.toStdString();
    // Compared exactly, without a tolerance, because the file in the Trash must be the untouched
    // original.
    EXPECT_EQ(Media::MovieReader(trashed).duration().seconds(), Media::MovieReader(sixSeconds()).duration().seconds());
    // The range is 2 s plus a length of 3 s, so the new video lasts 3 s and begins with picture 2
    // × 30 = 60.
    EXPECT_NEAR(Media::MovieReader(video).duration().seconds(), 3.0, 1.0 / 30);
    EXPECT_EQ(firstNumber(video), 60);
    // The desktop Trash keeps a record beside each file, named after it, from which a file manager
    // can restore it.
    EXPECT_TRUE(QFile::exists(Files::xdgDataHome() + "/Trash/info/clip.mp4.trashinfo"));
    EXPECT_EQ(folderEntries(folder.path()), QStringList({ "clip.mp4" }));
}

TEST(VideoTrimTests, replaceWithTheDiskFullLeavesTheOriginalAlone)
{
    QTemporaryDir folder;
    const QString video = folder.filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(sixSeconds(), video));
    // Read before the limit is lowered, to compare every byte of the original afterwards.
    const QByteArray before = *Files::readAll(video);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Far too little for three seconds of this movie, so the export fails midway. The limit plays
    // the part of a full disk, which is why the code expected below is EFBIG.
    small.rlim_cur = 10'000;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        Async::waitFor(VideoTrim::replace(QUrl::fromLocalFile(video), TimeRange { MediaTime(1, 1), MediaTime(4, 1) },
            QUrl::fromLocalFile(folder.filePath("clip trimmed.mp4")), VideoTrim::moveToTrash));
        ADD_FAILURE() << "replaced with the disk full";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.code(), EFBIG);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    // No partial file, hidden or not, and no trimmed copy: the original may go to the Trash only
    // after the export has succeeded.
    EXPECT_EQ(folderEntries(folder.path()), QStringList({ "clip.mp4" }));
    EXPECT_EQ(*Files::readAll(video), before);
}
