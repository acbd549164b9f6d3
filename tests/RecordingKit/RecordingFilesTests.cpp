/*
 * Exercises RecordingFiles on real files: naming a temporary recording, moving a finished one into
 * the capture folder, and sorting out what earlier runs left behind. The fixture points it at
 * folders under the test root and fixes date and time zone, so the names of moved files are known
 * beforehand. Tests place files with recording(), call either the asynchronous method through
 * Async::waitFor or its counterpart ending in Now, and then look at both folders, since a file
 * must neither be lost nor replace another.
 */
#include "MovieWriter.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"
#include "RecordingKit/RecordingFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Neither folder is created by SetUp: recording() makes the recordings folder when needed, and the
// tests that want a capture folder make it themselves.
class RecordingFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnvironment::isolate();
        recordings = TestEnvironment::root() + "/data/Recordings";
        captures = TestEnvironment::root() + "/Pictures/Vantorelle";
        files.folder = QUrl::fromLocalFile(recordings);
        // File names contain the local time, so a fixed zone keeps the expected names the same on
        // every machine.
        files.namer = CaptureFileNamer { QTimeZone::utc() };
    }

    // A failed ASSERT returns from this helper only; the test itself goes on.
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty, so a comparison proves that the file exists
    // only when the expected bytes are not empty.
    static QByteArray readBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Encodes the movie only if it is not yet under the test root, and hands out its bytes. The
    // source lies outside the recordings folder, so the recovery never meets it.
    static QByteArray playableMovie()
    {
        const QString path = TestEnvironment::root() + "/movie-source.mp4";
        if (!QFile::exists(path))
            MovieWriter::write(path, { .frames = 12, .framesPerFragment = 4 });
        return readBytes(path);
    }

    QString recording(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(recordings);
        const QString path = recordings + "/" + name;
        writeBytes(path, bytes);
        return path;
    }

    QString recordings;
    QString captures;
    RecordingFiles files;
    // Appears in file names as "2025-03-01 14.05.09".
    const QDateTime date = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), QTimeZone::utc());
};

} // namespace

TEST_F(RecordingFilesTest, ATemporaryFileIsARandomNameInAPrivateRecordingsFolder)
{
    const QUrl first = files.makeTemporaryFile();
    const QUrl second = files.makeTemporaryFile();
    EXPECT_NE(first, second);
    const QRegularExpression name("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$");
    EXPECT_TRUE(name.match(QFileInfo(first.toLocalFile()).fileName()).hasMatch()) << first.toString().toStdString();
    EXPECT_EQ(QFileInfo(first.toLocalFile()).absolutePath(), recordings);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(recordings).constData(), &info), 0);
    // The folder is open to its owner alone, whatever the process's umask.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only the name is handed out; creating the file is left to the writer, which refuses a path
    // that exists.
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));

    // A file where the folder should be: the error comes out.
    QDir(recordings).removeRecursively();
    writeBytes(recordings, "in the way");
    EXPECT_THROW(files.makeTemporaryFile(), Files::FileError);
}

TEST_F(RecordingFilesTest, AMoveTakesTheFirstFreeNameUpToTheThousandthAndNeverReplacesAFile)
{
    QDir().mkpath(captures);
    // The first name carries no number and the second is " (2)", so there is no " (1)".
    const QString base = captures + "/Vantorelle 2025-03-01 14.05.09";
    writeBytes(base + ".mp4", "first");
    writeBytes(base + " (2).mp4", "second");
    const QString source = recording("A.mp4", "recording");
    const QUrl moved = Async::waitFor(files.moveIntoCaptureFolder(QUrl::fromLocalFile(source), date,
        QUrl::fromLocalFile(captures)));
    EXPECT_EQ(moved.toLocalFile(), base + " (3).mp4");
    EXPECT_EQ(readBytes(base + " (3).mp4"), "recording");
    EXPECT_EQ(readBytes(base + ".mp4"), "first");
    EXPECT_FALSE(QFile::exists(source));

    // A dangling link holds its name as much as a file does.
    ASSERT_TRUE(QFile::link(TestEnvironment::root() + "/nowhere", base + " (4).mp4"));
    // With the plain name, (2), (3) and the link at (4), this fills all thousand names.
    for (int n = 5; n <= 1000; ++n)
        writeBytes(base + QStringLiteral(" (%1).mp4").arg(n), "taken");
    const QString last = recording("B.mp4", "last one");
    try {
        // Called without the asynchronous wrapper, so the error is thrown right here.
        files.moveIntoCaptureFolderNow(QUrl::fromLocalFile(last), date, QUrl::fromLocalFile(captures));
        ADD_FAILURE() << "moved past the thousandth name";
    } catch (const Files::FileError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    // A move that fails must leave the recording where it was.
    EXPECT_EQ(readBytes(last), "last one");
    EXPECT_FALSE(QFile::exists(base + " (1001).mp4"));
    EXPECT_EQ(readBytes(base + " (1000).mp4"), "taken");
}

TEST_F(RecordingFilesTest, ACaptureFolderOnAnotherFileSystemGetsACompleteCopyAndTheRecordingLeavesTheFolder)
{
    struct stat shm {};
    struct stat here {};
    // A rename cannot cross file systems, and only two different devices force the copy under
    // test. On a machine where both paths lie on one device the test would prove nothing, so it is
    // skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(TestEnvironment::root()).constData(), &here) != 0
        || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no tmpfs on another device at /dev/shm";
    QTemporaryDir other("/dev/shm/vantorelle-test-XXXXXX");
    ASSERT_TRUE(other.isValid());
    const QString folder = other.path() + "/Captures";
    QDir().mkpath(folder);
    writeBytes(folder + "/Vantorelle 2025-03-01 14.05.09.mp4", "taken");

    const QByteArray movie = playableMovie();
    const QString source = recording("A.mp4", movie);
    const QUrl moved = Async::waitFor(files.moveIntoCaptureFolder(QUrl::fromLocalFile(source), date,
        QUrl::fromLocalFile(folder)));
    EXPECT_EQ(moved.toLocalFile(), folder + "/Vantorelle 2025-03-01 14.05.09 (2).mp4");
    EXPECT_EQ(readBytes(moved.toLocalFile()), movie);
    EXPECT_FALSE(QFile::exists(source));
    // No hidden copy is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(RecordingFilesTest, LeftoversThatPlayAreKeptThoseThatCertainlyDoNotAreDeletedAndTheRestStays)
{
    const QByteArray movie = playableMovie();
    const QString a = recording("A.mp4", movie);
    // Loses the end of its last media box, yet what comes before still plays, so it must be kept.
    const QString cut = recording("Cut.mp4", MovieWriter::cutInsideLastMediaBox(movie));
    // The empty file, the sound without pictures and the 4096 bytes of "g" are the three that
    // certainly do not play and get deleted.
    recording("B.mp4", QByteArray());
    MovieWriter::write(recordings + "/Sound.mp4", { .frames = 0, .framesPerFragment = 0, .audio = true });
    recording("G.mp4", QByteArray(4096, 'g'));
    // The next three are passed over without a report: another ending, an ending in capitals and a
    // hidden name.
    recording("C.mov", movie);
    recording("D.MP4", movie);
    recording(".hidden.mp4", movie);
    const QString elsewhere = TestEnvironment::root() + "/elsewhere.mp4";
    writeBytes(elsewhere, movie);
    ASSERT_TRUE(QFile::link(elsewhere, recordings + "/E.mp4"));
    ASSERT_TRUE(QFile::link(TestEnvironment::root() + "/gone.mp4", recordings + "/Dangling.mp4"));
    QDir().mkpath(recordings + "/F.mp4");
    const QString locked = recording("L.mp4", movie);
    // The lock lasts as long as this object, and so through the whole recovery. It stands for a
    // recording that is still running, whose file must not be touched although it plays.
    Files::OpenFile recorder(locked, O_RDWR);
    ASSERT_TRUE(recorder.tryLockExclusive());
    const QString failing = recording("U.mp4", movie);
    // The replaced examine function gets only a descriptor, so the inode has to tell it which file
    // it is looking at.
    const ino_t failingInode = Files::OpenFile(failing, O_RDONLY).status().st_ino;
    // Reports a read error for U.mp4 and probes the others for real. An error is no proof that a
    // movie is broken, so the file must be left, not deleted.
    files.examine = [failingInode](int fd) {
        struct stat info {};
        ::fstat(fd, &info);
        if (info.st_ino == failingInode)
            return Media::MovieProbe { Media::MovieProbe::Verdict::unreadable, EIO, "Input/output error" };
        return Media::probeMovie(fd);
    };

    // Named by their creation dates, in walk order.
    const auto created = [this](const QString& path) {
        return files.namer.fileName(*Files::OpenFile(path, O_RDONLY).creationDate(), "mp4", 1);
    };
    const QString aName = created(a);
    QString cutName = created(cut);
    // Names are exact to the second. If both files were created within one, A.mp4 comes first in
    // the walk and takes the plain name, and Cut.mp4 gets the one numbered 2.
    if (cutName == aName)
        cutName = files.namer.fileName(*Files::OpenFile(cut, O_RDONLY).creationDate(), "mp4", 2);

    const RecordingFiles::Leftovers leftovers = Async::waitFor(files.recoverLeftovers(QUrl::fromLocalFile(captures)));
    EXPECT_EQ(leftovers.kept,
        (QList<QUrl> { QUrl::fromLocalFile(captures + "/" + aName), QUrl::fromLocalFile(captures + "/" + cutName) }));
    EXPECT_EQ(readBytes(captures + "/" + aName), movie);
    EXPECT_EQ(leftovers.deleted, 3);
    EXPECT_EQ(leftovers.left,
        (QList<RecordingFiles::LeftBehind> { { "Dangling.mp4", "a symbolic link" }, { "E.mp4", "a symbolic link" },
            { "F.mp4", "not a regular file" }, { "L.mp4", "in use by a running recording" },
            { "U.mp4", "cannot be read: Input/output error" } }));

    // QDir::System is needed for Dangling.mp4: without it QDir leaves out links whose target is
    // missing.
    EXPECT_EQ(QDir(recordings).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList { ".hidden.mp4", "C.mov", "D.MP4", "Dangling.mp4", "E.mp4", "F.mp4", "L.mp4", "U.mp4" }));
    // The link was reported but not followed: the movie behind it is still whole.
    EXPECT_EQ(readBytes(elsewhere), movie);
    EXPECT_EQ(readBytes(locked), movie);
}

TEST_F(RecordingFilesTest, APlayableLeftoverThatCannotBeMovedStaysForTheNextLaunch)
{
    recording("A.mp4", playableMovie());
    // A file where the capture folder should be.
    QDir().mkpath(QFileInfo(captures).absolutePath());
    // Creating the folder fails on this file, and the reason reported must name that step.
    writeBytes(captures, "not a folder");
    const RecordingFiles::Leftovers leftovers = files.recoverLeftoversNow(QUrl::fromLocalFile(captures));
    EXPECT_TRUE(leftovers.kept.isEmpty());
    EXPECT_EQ(leftovers.deleted, 0);
    ASSERT_EQ(leftovers.left.size(), 1);
    EXPECT_EQ(leftovers.left[0].name, "A.mp4");
    EXPECT_TRUE(leftovers.left[0].reason.startsWith("cannot be moved: mkdir ")) << leftovers.left[0].reason.toStdString();
    EXPECT_TRUE(QFile::exists(recordings + "/A.mp4"));

    // No recordings folder at all: nothing to do.
    QDir(recordings).removeRecursively();
    const RecordingFiles::Leftovers none = files.recoverLeftoversNow(QUrl::fromLocalFile(captures));
    EXPECT_TRUE(none.kept.isEmpty() && none.left.isEmpty());
    EXPECT_EQ(none.deleted, 0);
}

TEST_F(RecordingFilesTest, HugeSparseLeftoversAreJudgedFromTheirStructure)
{
    // 6 × 2^30 bytes, more than a 32-bit size can hold.
    constexpr qint64 huge = 6LL << 30;
    const QByteArray movie = playableMovie();
    const QString zeros = recording("Huge.mp4", QByteArray());
    const QString tail = recording("Tail.mp4", movie);
    // Growing a file with truncate adds a hole that reads as zeros and takes next to no disk
    // space. Huge.mp4 becomes nothing but zeros, Tail.mp4 a whole movie followed by zeros.
    for (const QString& path : { zeros, tail })
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), huge), 0) << std::strerror(errno);
    recording("Small.mp4", movie);

    // Read whole, the zeros alone took half a minute; judged from their boxes, the walk reads a few kilobytes.
    const RecordingFiles::Leftovers leftovers = files.recoverLeftoversNow(QUrl::fromLocalFile(captures));
    // Only the file of zeros goes; a movie that plays is kept whatever follows it.
    EXPECT_EQ(leftovers.deleted, 1);
    EXPECT_TRUE(leftovers.left.isEmpty());
    ASSERT_EQ(leftovers.kept.size(), 2);
    EXPECT_FALSE(QFile::exists(zeros));
    // In walk order: "Small.mp4", then "Tail.mp4".
    EXPECT_EQ(readBytes(leftovers.kept[0].toLocalFile()), movie);
    QFile keptTail(leftovers.kept[1].toLocalFile());
    // The zeros behind the movie are moved along, not trimmed. Only the front is read for the
    // comparison, as the whole would need 6 GiB of memory.
    EXPECT_EQ(keptTail.size(), huge);
    ASSERT_TRUE(keptTail.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptTail.read(movie.size()), movie);
}

TEST_F(RecordingFilesTest, PlayabilityIsJudgedOffTheGuiThread)
{
    const QString good = recording("A.mp4", playableMovie());
    const QString bad = recording("B.mp4", "not a movie");
    EXPECT_TRUE(Async::waitFor(RecordingFiles::isPlayable(QUrl::fromLocalFile(good))));
    EXPECT_FALSE(Async::waitFor(RecordingFiles::isPlayable(QUrl::fromLocalFile(bad))));
    // A missing file gives a plain false; no error comes out of the wait.
    EXPECT_FALSE(Async::waitFor(RecordingFiles::isPlayable(QUrl::fromLocalFile(recordings + "/missing.mp4"))));
}
