#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MovieFrame.h"
#include "Platform/Media/MovieReader.h"
#include "MovieWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

QString written(const QString& name, const MovieWriter::Options& options)
{
    const QString path = TestEnvironment::root() + "/" + name;
    QFile::remove(path);
    MovieWriter::write(path, options);
    return path;
}

/// The most memory this process has held at once so far.
long peakMemoryKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(MovieFrame, TheFirstPictureAndTheDurationOfAPlainAndAFragmentedMovie)
{
    // 12 frames at 30 per second, 64 × 48, darker at the top than at the bottom.
    for (const int perFragment : { 0, 4 }) {
        SCOPED_TRACE(perFragment);
        const QString path = written("frame.mp4", { .frames = 12, .framesPerFragment = perFragment, .audio = true });
        EXPECT_NEAR(Media::movieDuration(path), 0.4, 0.05);

        const QImage whole = Media::firstVideoFrame(path);
        ASSERT_EQ(whole.size(), QSize(64, 48));
        EXPECT_EQ(whole.format(), QImage::Format_RGB32);
        EXPECT_LT(qGray(whole.pixel(32, 1)), qGray(whole.pixel(32, 46)));

        // Scaled down to fit, the aspect kept; never enlarged.
        EXPECT_EQ(Media::firstVideoFrame(path, QSize(32, 32)).size(), QSize(32, 24));
        EXPECT_EQ(Media::firstVideoFrame(path, QSize(480, 480)).size(), QSize(64, 48));
    }
}

TEST(MovieFrame, WhatIsNoMovieOrHasNoPictureIsAMediaError)
{
    const QString damaged = TestEnvironment::root() + "/damaged.mp4";
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString soundOnly = written("sound.mp4", { .frames = 0, .framesPerFragment = 0, .audio = true });
    const QString folder = TestEnvironment::root() + "/a-folder.mp4";
    QDir().mkpath(folder);

    for (const QString& path : { damaged, soundOnly, folder, TestEnvironment::root() + "/missing.mp4" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(Media::firstVideoFrame(path, QSize(480, 480)), Media::MediaError);
    }
    for (const QString& path : { damaged, folder, TestEnvironment::root() + "/missing.mp4" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(Media::movieDuration(path), Media::MediaError);
    }
    // Thrown inside the media component, caught here as the same type, with the decoder's own domain.
    try {
        Media::MovieReader reader(damaged);
        ADD_FAILURE() << "opened";
    } catch (const Media::MediaError& error) {
        EXPECT_EQ(error.domain(), Media::MediaError::ffmpegDomain);
        EXPECT_TRUE(error.detail().contains(damaged)) << error.detail().toStdString();
    }
}

// A few bytes of a damaged fragment can claim tens of millions of samples; reading it must not first allocate and
// fill room for them all (a 900-byte file once took gigabytes and ten seconds).
TEST(MovieFrame, AFragmentClaimingMillionsOfSamplesIsAnErrorNotGigabytes)
{
    const QString path = written("claims.mp4", { .frames = 12, .framesPerFragment = 4, .audio = false });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype run = bytes.indexOf("trun");
    ASSERT_GT(run, 0);
    // After the box's type, its version and flags: the number of samples in the run.
    const char claimed[4] = { 0x05, 0x00, 0x00, 0x00 };
    bytes.replace(run + 8, 4, claimed, 4);
    file.seek(0);
    file.write(bytes);
    file.close();
    const long before = peakMemoryKilobytes();
    EXPECT_THROW(Media::MovieReader reader(path), Media::MediaError);
    EXPECT_LT(peakMemoryKilobytes() - before, 256 * 1024) << "the claimed samples were given room";
}

// Recordings come in whatever size the chosen area had, and their pictures are shown and stored at sizes worked out
// from it: each conversion fills exactly the picture asked for, every row to its last pixel, and not a byte more.
TEST(MovieFrame, PicturesOfAnySizeAreFilledWhole)
{
    struct Case {
        QSize movie;
        QSize picture;
    };
    const Case cases[] = {
        { { 680, 200 }, { 680, 200 } },
        { { 680, 200 }, { 480, 141 } },
        { { 704, 224 }, { 480, 153 } },
        { { 702, 222 }, { 351, 111 } },
        { { 64, 48 }, { 17, 9 } },
        { { 64, 48 }, { 1, 1 } },
        { { 64, 48 }, { 3, 301 } },
        { { 66, 34 }, { 66, 34 } },
        { { 66, 34 }, { 131, 67 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1×%2 as %3×%4")
                .arg(c.movie.width())
                .arg(c.movie.height())
                .arg(c.picture.width())
                .arg(c.picture.height())
                .toStdString());
        const QString path = written("sized.mp4",
            { .frames = 2, .framesPerFragment = 0, .audio = false, .width = c.movie.width(), .height = c.movie.height() });
        Media::MovieReader reader(path);
        const std::optional<Media::DecodedPicture> decoded = reader.next();
        ASSERT_TRUE(decoded);
        const Media::BGRAPicture picture = decoded->bgra(c.picture.width(), c.picture.height());
        ASSERT_EQ(picture.width, c.picture.width());
        ASSERT_EQ(picture.height, c.picture.height());
        ASSERT_EQ(picture.bytes.size(), size_t(picture.width) * size_t(picture.height) * 4);
        // Opaque everywhere: the bytes start as zeroes, so a pixel left out shows a clear alpha.
        for (size_t alpha = 3; alpha < picture.bytes.size(); alpha += 4)
            ASSERT_EQ(picture.bytes[alpha], 255) << "pixel " << alpha / 4;

        const Media::BGRAPicture fitted = Media::pictureAt(path, Media::MediaTime::zero(), 480, 480);
        EXPECT_LE(std::max(fitted.width, fitted.height), 480);
        EXPECT_EQ(fitted.bytes.size(), size_t(fitted.width) * size_t(fitted.height) * 4);
    }
}
