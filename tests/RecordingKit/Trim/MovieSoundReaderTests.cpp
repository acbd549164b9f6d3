// The trim player's sound: every audio track of a movie mixed into one stream, read on from any time.
#include "NumberedMovie.h"

#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MovieSoundReader.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using Media::MediaTime;

namespace {

/// The power of `frequency` in the first channel of `count` interleaved stereo frames from `from` (Goertzel over a
/// Hann window), in decibels.
double level(const std::vector<float>& stereo, qsizetype from, qsizetype count, double frequency)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < count && size_t(2 * (from + i)) < stereo.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count));
        const double s0 = window * stereo[size_t(2 * (from + i))] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 10 * std::log10(s1 * s1 + s2 * s2 - k * s1 * s2 + 1e-12);
}

std::vector<float> readAll(Media::MovieSoundReader& reader)
{
    std::vector<float> all;
    for (;;) {
        const std::vector<float> piece = reader.read(960);
        if (piece.empty())
            return all;
        all.insert(all.end(), piece.begin(), piece.end());
    }
}

QString movie(const QString& name, QList<double> tones)
{
    const QString path = TestEnvironment::root() + "/" + name;
    NumberedMovie::Options options;
    options.tones = std::move(tones);
    NumberedMovie::write(path, options);
    return path;
}

} // namespace

TEST(MovieSoundReader, BothTracksMixedFromTheStartAndFromBetweenTheirPackets)
{
    const QString path = movie("two tones.mp4", { 440, 660 });
    Media::MovieSoundReader reader(path);
    ASSERT_EQ(reader.trackCount(), 2);

    const std::vector<float> whole = readAll(reader);
    EXPECT_NEAR(double(whole.size()) / 2 / 48000, 6.0, 0.03);
    for (const double tone : { 440.0, 660.0 })
        EXPECT_GE(level(whole, 48000, 48000, tone) - level(whole, 48000, 48000, 550), 30) << tone;
    for (const float sample : whole)
        ASSERT_LE(std::fabs(sample), 1.0f);

    // 2.5 s lies inside an AAC packet: the sound starts exactly there, the tones in phase with the whole read.
    reader.seek(MediaTime(5, 2));
    const std::vector<float> rest = readAll(reader);
    EXPECT_NEAR(double(rest.size()) / 2 / 48000, 3.5, 0.03);
    ASSERT_GT(rest.size(), size_t(2 * 4800));
    double difference = 0;
    for (qsizetype i = 0; i < 4800; ++i)
        difference = std::max(difference, double(std::fabs(rest[size_t(2 * i)] - whole[size_t(2 * (120000 + i))])));
    EXPECT_LT(difference, 0.01);
}

TEST(MovieSoundReader, AMovieWithoutSoundHasNoTracksAndADamagedOneDoesNotOpen)
{
    Media::MovieSoundReader silent(movie("silent.mp4", {}));
    EXPECT_EQ(silent.trackCount(), 0);
    EXPECT_TRUE(silent.read(960).empty());

    const QString damaged = TestEnvironment::root() + "/damaged.mp4";
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x17'));
    file.close();
    EXPECT_THROW(Media::MovieSoundReader { damaged }, Media::MediaError);
    EXPECT_THROW(Media::MovieSoundReader { TestEnvironment::root() + "/gone.mp4" }, Media::MediaError);
}
