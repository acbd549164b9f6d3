#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MovieFrame.h"
#include "MovieWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString written(const QString& name, const MovieWriter::Options& options)
{
    const QString path = TestEnvironment::root() + "/" + name;
    QFile::remove(path);
    MovieWriter::write(path, options);
    return path;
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
}
