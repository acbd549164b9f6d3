#include "Platform/Media/MovieProbe.h"
#include "MovieWriter.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using Media::MovieProbe;
using Verdict = MovieProbe::Verdict;

namespace {

QByteArray movie(const MovieWriter::Options& options)
{
    const QString path = TestEnvironment::root() + "/probe-source.mp4";
    QFile::remove(path);
    MovieWriter::write(path, options);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

MovieProbe probeBytes(const QByteArray& bytes, long long failAt = -1)
{
    const Media::ReadAt read = [&bytes, failAt](void* buffer, long long size, long long offset) -> long long {
        if (failAt >= 0 && offset + size > failAt) {
            errno = EIO;
            return -1;
        }
        if (offset >= bytes.size())
            return 0;
        const long long n = std::min<long long>(size, bytes.size() - offset);
        std::memcpy(buffer, bytes.constData() + offset, size_t(n));
        return n;
    };
    return Media::probeMovie(read, bytes.size());
}

} // namespace

TEST(MovieProbe, APlayableMovieNeedsVideoAndADurationCountedFromTheSamplesWhenTheHeaderHasNone)
{
    const QByteArray fragmented = movie({ .frames = 12, .framesPerFragment = 4, .audio = true });
    const QByteArray plain = movie({ .frames = 12, .framesPerFragment = 0 });
    struct Case {
        const char* name;
        QByteArray bytes;
        Verdict verdict;
    };
    const Case cases[] = {
        { "fragmented", fragmented, Verdict::playable },
        { "plain", plain, Verdict::playable },
        { "fragmented, cut inside its last fragment", MovieWriter::cutInsideLastMediaBox(fragmented), Verdict::playable },
        // A recorder stopped right after its first frame: the header and a cut first fragment.
        { "header only", MovieWriter::cutInsideLastMediaBox(movie({ .frames = 1, .framesPerFragment = 1 })),
            Verdict::unplayable },
        { "sound only", movie({ .frames = 0, .framesPerFragment = 0, .audio = true }), Verdict::unplayable },
        { "a plain movie cut before its index", plain.left(plain.size() / 2), Verdict::unplayable },
        { "garbage", QByteArray(5000, 'x'), Verdict::unplayable },
        { "empty", QByteArray(), Verdict::unplayable },
    };
    for (const Case& c : cases) {
        const MovieProbe probe = probeBytes(c.bytes);
        EXPECT_EQ(probe.verdict, c.verdict) << c.name << ": " << probe.detail.toStdString();
    }
}

TEST(MovieProbe, AReadErrorAnywhereLeavesTheFileUnjudged)
{
    const QByteArray good = movie({ .frames = 12, .framesPerFragment = 4 });
    // Garbage that fails to read near its end: "not a movie" cannot stand, the file may be a damaged recording.
    const QByteArray garbage(300000, 'x');
    for (const auto& [bytes, failAt] : { std::pair { good, 10LL }, std::pair { garbage, 250000LL } }) {
        const MovieProbe probe = probeBytes(bytes, failAt);
        EXPECT_EQ(probe.verdict, Verdict::unreadable);
        EXPECT_EQ(probe.errorCode, EIO);
    }
}

TEST(MovieProbe, APathIsReadWithoutFollowingALink)
{
    const QString target = TestEnvironment::root() + "/target.mp4";
    MovieWriter::write(target, { .frames = 6, .framesPerFragment = 3 });
    EXPECT_TRUE(Media::probeMovie(target).isPlayable());
    const QString link = TestEnvironment::root() + "/link.mp4";
    ASSERT_TRUE(QFile::link(target, link));
    const MovieProbe probe = Media::probeMovie(link);
    EXPECT_EQ(probe.verdict, Verdict::unreadable);
    EXPECT_EQ(probe.errorCode, ELOOP);
}
