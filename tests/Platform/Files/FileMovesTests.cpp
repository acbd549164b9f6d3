/*
 * Checks moving a file without replacing anything, and the file handle that keeps to the file it
 * opened. The move tests go through moveError, which turns a thrown FileError into its errno so
 * that refusals can be compared as numbers. Moves are tried within one folder and, where /dev/shm
 * is a separate device, across file systems, where a rename cannot work and the content has to be
 * copied.
 */
#include "Platform/Files/FileMoves.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Gives 0 when the move succeeded; an exception of another type still escapes and fails the test.
int moveError(const QString& from, const QString& to)
{
    try {
        Files::moveNoReplace(from, to);
    } catch (const Files::FileError& e) {
        return e.code();
    }
    return 0;
}

QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

/// A tmpfs on another device than `here`, or an empty path.
QString otherFileSystem(const QString& here)
{
    struct stat shm {};
    struct stat local {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(here).constData(), &local) != 0
        || shm.st_dev == local.st_dev)
        return {};
    // This is a QTemporaryDir template, whose trailing X characters are replaced by a unique
    // suffix; no folder exists yet.
    return QStringLiteral("/dev/shm/vantorelle-test-XXXXXX");
}

} // namespace

TEST(FileMoves, AMoveNeverReplacesAndCrossesFileSystemsAsACompleteCopy)
{
    QTemporaryDir dir;
    Files::createExclusive(dir.path() + "/a", "movie");
    Files::createExclusive(dir.path() + "/b", "other");
    EXPECT_EQ(moveError(dir.path() + "/a", dir.path() + "/b"), EEXIST);
    EXPECT_EQ(Files::readAll(dir.path() + "/b"), "other");
    EXPECT_EQ(moveError(dir.path() + "/a", dir.path() + "/c"), 0);
    EXPECT_EQ(Files::readAll(dir.path() + "/c"), "movie");

    const QString pattern = otherFileSystem(dir.path());
    if (pattern.isEmpty())
        GTEST_SKIP() << "no tmpfs on another device at /dev/shm";
    QTemporaryDir other(pattern);
    ASSERT_TRUE(other.isValid());
    Files::createExclusive(other.path() + "/taken", "taken");
    EXPECT_EQ(moveError(dir.path() + "/c", other.path() + "/taken"), EEXIST);
    EXPECT_EQ(Files::readAll(other.path() + "/taken"), "taken");
    EXPECT_EQ(Files::readAll(dir.path() + "/c"), "movie");

    // The first entry is the access time, the second the modification time. The old date shows
    // whether a copy carries it over, since a freshly written file would bear the current time.
    const struct timespec times[2] = { { 1000, 0 }, { 1700000000, 0 } };
    ::utimensat(AT_FDCWD, QFile::encodeName(dir.path() + "/c").constData(), times, 0);
    EXPECT_EQ(moveError(dir.path() + "/c", other.path() + "/moved"), 0);
    EXPECT_EQ(Files::readAll(other.path() + "/moved"), "movie");
    EXPECT_FALSE(QFile::exists(dir.path() + "/c"));
    EXPECT_EQ(QFileInfo(other.path() + "/moved").lastModified().toSecsSinceEpoch(), 1700000000);
    // The exact listing also rules out a temporary file left behind by the refused move or the
    // finished one.
    EXPECT_EQ(everything(other.path()), (QStringList { "moved", "taken" }));
}

TEST(FileMoves, ACopyThatFailsToReadLeavesNoPartialFileAndTheSourceInPlace)
{
    QTemporaryDir dir;
    // The process's own memory reads as an error from offset 0 and lives on another file system.
    const QString source = QStringLiteral("/proc/self/mem");
    if (!QFile::exists(source))
        GTEST_SKIP() << "no /proc";
    EXPECT_EQ(moveError(source, dir.path() + "/copy"), EIO);
    EXPECT_TRUE(everything(dir.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(source));
}

TEST(OpenFile, JudgesTheFileItOpenedAndNotWhatTheNameBecomes)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.mp4";
    Files::createExclusive(path, "first");
    Files::OpenFile file(path, O_RDONLY | O_NOFOLLOW);
    EXPECT_TRUE(file.isNamedBy(path));
    EXPECT_TRUE(file.tryLockExclusive());
    // The lock must belong to the open file and not to the process, or this second open in the
    // same process would be granted it.
    Files::OpenFile second(path, O_RDONLY);
    EXPECT_FALSE(second.tryLockExclusive());

    const auto created = file.creationDate();
    ASSERT_TRUE(created);
    EXPECT_LE(qAbs(created->secsTo(QDateTime::currentDateTimeUtc())), 60);

    QFile::remove(path);
    Files::createExclusive(path, "second");
    // The handle still holds the removed file open, so its inode cannot be reused by the new file
    // and the two stay distinguishable.
    EXPECT_FALSE(file.isNamedBy(path));

    ASSERT_TRUE(QFile::link(path, dir.path() + "/link.mp4"));
    try {
        Files::OpenFile link(dir.path() + "/link.mp4", O_RDONLY | O_NOFOLLOW);
        ADD_FAILURE() << "followed a link";
    } catch (const Files::FileError& e) {
        EXPECT_EQ(e.code(), ELOOP);
    }
}
