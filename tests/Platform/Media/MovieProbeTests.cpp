/*
 * Judges small movies, whole, cut or damaged, and checks that each comes out as playable,
 * unplayable or unreadable. Most tests pass the bytes through a read callback in place of a file,
 * so a read can fail at a chosen offset, or a size of gigabytes can be claimed while the bytes
 * read are counted. The last test goes through real paths, where a link must be refused.
 */
#include "Platform/Media/MovieProbe.h"
#include "MovieWriter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using Media::MovieProbe;
using Verdict = MovieProbe::Verdict;

namespace {

// One path serves every call, so the movie before is removed first; the bytes returned are a copy
// in memory.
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
        // A read fails when it would end past `failAt`, and -1 turns this off. With 10, eight
        // bytes at offset 0 still arrive, while eight at offset 8 would end at 16 and fail with
        // EIO.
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

/// A file of `length` bytes, `head` followed by zeros (as a sparse file reads), judged while the bytes it reads are
/// counted.
MovieProbe probeHuge(const QByteArray& head, long long length, long long& bytesRead)
{
    bytesRead = 0;
    const Media::ReadAt read = [&head, length, &bytesRead](void* buffer, long long size, long long offset) {
        const long long n = std::clamp<long long>(length - offset, 0, size);
        std::memset(buffer, 0, size_t(n));
        if (offset < head.size())
            std::memcpy(buffer, head.constData() + offset, size_t(std::min<long long>(n, head.size() - offset)));
        bytesRead += n;
        return n;
    };
    return Media::probeMovie(read, length);
}

// Movie boxes store their sizes most significant byte first. The tests also cut 32-bit fields out
// of the result: the last four bytes for 1 are 00 00 00 01.
QByteArray bigEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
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

TEST(MovieProbe, AReadErrorInWhatTheJudgementReadsLeavesTheFileUnjudged)
{
    const QByteArray good = movie({ .frames = 12, .framesPerFragment = 4 });
    // Free space, then a box header that cannot be read: "not a movie" cannot stand, the file may be a damaged
    // recording.
    QByteArray spaced = bigEndian64(0).left(4);
    // The size of a box counts its own eight-byte header, so 250000 - 8 zeros follow and the good
    // movie starts at offset 250000.
    qToBigEndian<quint32>(250000, spaced.data());
    spaced += "free" + QByteArray(250000 - 8, '\0') + good;
    // 250004 lies four bytes into the first box header after the free space: eight bytes read at
    // 250000 would end at 250008 and fail.
    for (const auto& [bytes, failAt] : { std::pair { good, 10LL }, std::pair { spaced, 250004LL } }) {
        const MovieProbe probe = probeBytes(bytes, failAt);
        EXPECT_EQ(probe.verdict, Verdict::unreadable);
        EXPECT_EQ(probe.errorCode, EIO);
    }
}

TEST(MovieProbe, AHugeFileIsJudgedFromItsBoxesAndFirstFragmentsWithBoundedReads)
{
    constexpr long long huge = 6LL << 30;
    const QByteArray fragmented = movie({ .frames = 60, .framesPerFragment = 2 });
    // A recorder that died after its header, while its media box (declared with a 64-bit size) grew to the end.
    const QByteArray header = MovieWriter::cutInsideLastMediaBox(movie({ .frames = 1, .framesPerFragment = 1 }));
    // A box's type follows its four-byte size, so the box starts four bytes before "moof". If the
    // name is not found, -1 - 4 gives -5 and the assertion below stops the test.
    const int headerEnd = header.indexOf("moof") - 4;
    ASSERT_GT(headerEnd, 0);
    // A 32-bit size of 1 says that the real size follows the type in 64 bits. It counts from the
    // box's start, so `huge - headerEnd` ends the box exactly at the end of the file.
    const QByteArray grown = header.left(headerEnd) + bigEndian64(1).right(4) + "mdat" + bigEndian64(huge - headerEnd);
    struct Case {
        const char* name;
        QByteArray head;
        Verdict verdict;
    };
    const Case cases[] = {
        { "zeros", QByteArray(), Verdict::unplayable },
        { "x bytes", QByteArray(1 << 20, 'x'), Verdict::unplayable },
        { "a fragmented movie with a sparse tail", fragmented, Verdict::playable },
        { "a header and a media box running to the end", grown, Verdict::unplayable },
    };
    for (const Case& c : cases) {
        long long bytesRead = 0;
        const MovieProbe probe = probeHuge(c.head, huge, bytesRead);
        EXPECT_EQ(probe.verdict, c.verdict) << c.name << ": " << probe.detail.toStdString();
        // Less than 4 MiB of the 6 GiB may be read, so a judgement that scans the whole file fails
        // here.
        EXPECT_LT(bytesRead, 4LL << 20) << c.name;
    }
}

TEST(MovieProbe, APathIsReadWithoutFollowingALink)
{
    const QString target = TestEnvironment::root() + "/target.mp4";
    MovieWriter::write(target, { .frames = 6, .framesPerFragment = 3 });
    EXPECT_TRUE(Media::probeMovie(target).isPlayable());
    const QString link = TestEnvironment::root() + "/link.mp4";
    ASSERT_TRUE(QFile::link(target, link));
    // The same target was just found playable, so the refusal comes from the link alone. ELOOP is
    // what open reports for a link under O_NOFOLLOW.
    const MovieProbe probe = Media::probeMovie(link);
    EXPECT_EQ(probe.verdict, Verdict::unreadable);
    EXPECT_EQ(probe.errorCode, ELOOP);
}
