/*
 * Builds small movie files box by box in memory, writes them to disk and checks what MovieBoxes
 * makes of them. The builders store whatever size they are told, true or not, so one expression
 * states both a file's structure and its defects. The tests compare the boxes listed with the
 * expected type, offset and size, check that hiding a leftover index changes four bytes or none,
 * and check that links are refused.
 */
#include "Platform/Files/FileOperations.h"
#include "RecordingKit/MovieBoxes.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using MovieBoxes::Box;

namespace {

// The size goes into the header as given, even where the bytes disagree: there are never fewer
// than 8, so box("free", 4) is 8 bytes that claim 4, and box("mdat", 0) is 8 bytes that claim 0.
QByteArray box(const char* type, quint32 size)
{
    QByteArray bytes(size >= 8 ? size : 8, '\0');
    qToBigEndian<quint32>(size, bytes.data());
    bytes.replace(4, 4, type, 4);
    return bytes;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, in bytes 8 to 15. So
// actual must be at least 16, whatever size claims.
QByteArray largeBox(const char* type, quint64 size, qsizetype actual)
{
    QByteArray bytes(actual, '\0');
    qToBigEndian<quint32>(1, bytes.data());
    bytes.replace(4, 4, type, 4);
    qToBigEndian<quint64>(size, bytes.data() + 8);
    return bytes;
}

QString write(const QByteArray& bytes)
{
    // Counts across all tests of the process, so no call overwrites a file written by an earlier
    // one.
    static int counter = 0;
    const QString path = TestEnvironment::root() + QStringLiteral("/boxes-%1.mp4").arg(++counter);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(MovieBoxes, TheScanListsWhatIsWholeAndStopsQuietlyAtTheFirstMalformedBox)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<Box> boxes;
    };
    // The size 0 box covers its 8 header bytes and the 100 after it, hence 108. In the case near
    // the top, 16 + 0xFFFFFFFFFFFFFFF8 would wrap to 8 in 64 bits and look as if it lay inside the
    // file. Literals with zero bytes need their length spelled out, or they would end at the first
    // zero.
    const Case cases[] = {
        { "seven bytes", QByteArray(7, 'x'), {} },
        { "a last box of size 0 runs to the end", box("ftyp", 16) + box("mdat", 0) + QByteArray(100, 'd'),
            { { "ftyp", 0, 16 }, { "mdat", 16, 108 } } },
        { "a 64-bit size", box("ftyp", 16) + largeBox("mdat", 40, 40), { { "ftyp", 0, 16 }, { "mdat", 16, 40 } } },
        { "a 64-bit size of 12 stops", box("ftyp", 16) + largeBox("mdat", 12, 40), { { "ftyp", 0, 16 } } },
        { "a 64-bit size cut short stops", box("ftyp", 16) + QByteArray("\0\0\0\1mdat\0\0", 10), { { "ftyp", 0, 16 } } },
        { "a 64-bit size near the top does not wrap round",
            box("ftyp", 16) + largeBox("mdat", 0xFFFFFFFFFFFFFFF8ull, 40), { { "ftyp", 0, 16 } } },
        { "a size under 8 stops", box("ftyp", 16) + box("free", 4) + box("moov", 8), { { "ftyp", 0, 16 } } },
        { "a box claiming 1,000 bytes in a 600-byte file", box("ftyp", 100) + box("mdat", 1000).left(500),
            { { "ftyp", 0, 100 } } },
        { "an invalid type byte", QByteArray("\0\0\0\x08m\xffov", 8), { { QStringLiteral(u"m\uFFFDov"), 0, 8 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MovieBoxes::boxes(write(c.bytes)), c.boxes) << c.name;
}

TEST(MovieBoxes, TheLeftoverIndexIsHiddenOnlyBeforeTheMediaAndAheadOfAMovieBoxElseTheFileStaysAsItWas)
{
    const QByteArray finished = box("ftyp", 24) + box("hoov", 64) + box("moof", 32) + box("mdat", 100)
        + box("moof", 32) + box("mdat", 100) + box("moov", 48);
    const QString path = write(finished);
    EXPECT_TRUE(MovieBoxes::hideLeftoverIndex(path));
    QByteArray expected = finished;
    // The hoov box starts at 24, after ftyp, and its type lies 4 bytes in: only bytes 28 to 31
    // change. Its size stays, so nothing behind it moves.
    expected.replace(24 + 4, 4, "free", 4);
    EXPECT_EQ(read(path), expected);
    // With the type now "free" there is no hoov left to find, so a second call reports false and
    // writes nothing.
    EXPECT_FALSE(MovieBoxes::hideLeftoverIndex(path));
    EXPECT_EQ(read(path), expected);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case breaks one condition for hiding: a hoov, an mdat after it that the scan reaches,
    // and a moov after the hoov.
    const Case unchanged[] = {
        { "no hoov", box("ftyp", 24) + box("moof", 32) + box("mdat", 100) + box("moov", 48) },
        { "hoov after the first mdat", box("ftyp", 24) + box("mdat", 100) + box("hoov", 64) + box("moov", 48) },
        { "no moov after the hoov", box("ftyp", 24) + box("moov", 48) + box("hoov", 64) + box("mdat", 100) },
        { "no mdat", box("ftyp", 24) + box("hoov", 64) + box("moov", 48) },
        // Hostile: the media box claims more than the file holds, so the scan ends before it.
        { "an mdat past the end", box("ftyp", 24) + box("hoov", 64) + box("mdat", 5000).left(300) },
        { "a cut header", box("ftyp", 24) + box("hoov", 64).left(6) },
    };
    for (const Case& c : unchanged) {
        const QString file = write(c.bytes);
        EXPECT_FALSE(MovieBoxes::hideLeftoverIndex(file)) << c.name;
        EXPECT_EQ(read(file), c.bytes) << c.name;
    }
}

TEST(MovieBoxes, ALinkIsNeverFollowed)
{
    const QByteArray finished = box("ftyp", 24) + box("hoov", 64) + box("mdat", 100) + box("moov", 48);
    const QString target = write(finished);
    const QString link = TestEnvironment::root() + "/linked.mp4";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(MovieBoxes::hideLeftoverIndex(link), Files::FileError);
    EXPECT_THROW(MovieBoxes::boxes(link), Files::FileError);
    // The throw alone would not show that the file behind the link was left untouched.
    EXPECT_EQ(read(target), finished);
}
