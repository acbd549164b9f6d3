/*
 * Checks how a capture gets its file name and how its bytes reach a folder under that name. The
 * naming tests ask a CaptureFileNamer directly with one fixed moment, so the expected text is
 * exact. The writer tests go through the helpers write and writeError into a temporary folder,
 * then read the folder back to see which names exist and what they hold. Two tests change state of
 * the whole process, the default locale and the TZ variable, and a third lowers a resource limit,
 * so they put the old values back before they end. The last test covers the format's raw values
 * and extensions.
 */
#include "CaptureKit/CaptureFileNamer.h"
#include "CaptureKit/CaptureFileWriter.h"
#include "CaptureKit/ImageFormat.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// The moment below is built from this zone, so the zone must be defined first. With both fixed,
// the expected names don't depend on where the tests run.
const QTimeZone rome("Europe/Rome");
// 1 March 2026, 09:41:07 in Rome.
const QDateTime moment(QDate(2026, 3, 1), QTime(9, 41, 7), rome);

CaptureFileWriter writerInRome()
{
    return CaptureFileWriter { CaptureFileNamer { rome } };
}

// Waits for the asynchronous write to finish and returns the URL of the new file. A failed write
// comes out as an exception, which writeError depends on.
QUrl write(const QByteArray& data, ImageFormat format, const QString& folder)
{
    return Async::waitFor(writerInRome().write(data, format, moment, QUrl::fromLocalFile(folder)));
}

// Turns a failed write into its error number. Success gives 0, so a test that expects an error
// also fails when the write unexpectedly works. Exceptions of other types pass through and fail
// the test.
int writeError(const QByteArray& data, ImageFormat format, const QString& folder)
{
    try {
        write(data, format, folder);
    } catch (const Files::FileError& error) {
        return error.code();
    }
    return 0;
}

} // namespace

TEST(CaptureFileNamer, NamesWithCounterFromTwoAndTheFormatsExtension)
{
    const CaptureFileNamer namer { rome };
    EXPECT_EQ(namer.fileName(moment, ImageFormat::png, 1), "Vantorelle 2026-03-01 09.41.07.png");
    EXPECT_EQ(namer.fileName(moment, ImageFormat::png, 2), "Vantorelle 2026-03-01 09.41.07 (2).png");
    // The suffix starts at 2. Counters of 1, 0 and -3 give the plain name without a number.
    EXPECT_EQ(namer.fileName(moment, ImageFormat::jpeg, 0), "Vantorelle 2026-03-01 09.41.07.jpg");
    EXPECT_EQ(namer.fileName(moment, ImageFormat::heic, -3), "Vantorelle 2026-03-01 09.41.07.heic");
    // The extension may also be given as text, for files that are not images. The counter is
    // written without a thousands separator.
    EXPECT_EQ(namer.fileName(moment, QStringLiteral("mp4"), 1000), "Vantorelle 2026-03-01 09.41.07 (1000).mp4");
    // Rome is at UTC+1 on this date and Tokyo at UTC+9, so 09.41.07 becomes 17.41.07.
    EXPECT_EQ(CaptureFileNamer { QTimeZone("Asia/Tokyo") }.dateString(moment), "2026-03-01 17.41.07");
}

TEST(CaptureFileNamer, AsciiDigitsAndGregorianDatesWhateverTheLocale)
{
    // The default locale belongs to the whole process. The checks below are EXPECTs, so a mismatch
    // doesn't skip the line that restores it.
    const QLocale saved;
    for (const char* name : { "ar_EG", "fa_IR", "th_TH", "hi_IN" }) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(CaptureFileNamer { rome }.dateString(moment), "2026-03-01 09.41.07") << name;
    }
    QLocale::setDefault(saved);
}

TEST(CaptureFileNamer, WithoutAZoneFollowsTheLocalTimeOfEachCall)
{
    // A null result means that TZ was not set, which differs from set but empty. The end of the
    // test uses this to choose between removing and restoring it.
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // The C library rereads TZ here; without the call it could go on with the zone it already had.
    tzset();
    EXPECT_EQ(CaptureFileNamer {}.dateString(moment), "2026-03-01 17.41.07");
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(CaptureFileNamer {}.dateString(moment), "2026-03-01 08.41.07");
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
}

TEST(CaptureFileWriter, TakesTheFirstFreeNameAndCreatesMissingFolders)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Pictures/Vantorelle";
    EXPECT_EQ(write("one", ImageFormat::png, folder).toLocalFile(), folder + "/Vantorelle 2026-03-01 09.41.07.png");
    EXPECT_EQ(write("two", ImageFormat::png, folder).fileName(), "Vantorelle 2026-03-01 09.41.07 (2).png");
    EXPECT_EQ(write("three", ImageFormat::png, folder).fileName(), "Vantorelle 2026-03-01 09.41.07 (3).png");
    // The extension is part of the name, so the first JPEG gets the plain name although three PNG
    // files have the same time.
    EXPECT_EQ(write("jpeg", ImageFormat::jpeg, folder).fileName(), "Vantorelle 2026-03-01 09.41.07.jpg");
    EXPECT_EQ(Files::readAll(folder + "/Vantorelle 2026-03-01 09.41.07.png"), QByteArray("one"));
    EXPECT_EQ(Files::readAll(folder + "/Vantorelle 2026-03-01 09.41.07 (2).png"), QByteArray("two"));
}

TEST(CaptureFileWriter, GoesUpToTheThousandthNameThenFailsWithoutTouchingAnyFile)
{
    QTemporaryDir dir;
    const CaptureFileNamer namer { rome };
    // Takes the names for counters 1 to 999, which leaves 1000 as the one free name for the next
    // write.
    for (int counter = 1; counter < 1000; ++counter)
        Files::createExclusive(dir.filePath(namer.fileName(moment, ImageFormat::png, counter)), "old");
    EXPECT_EQ(write("new", ImageFormat::png, dir.path()).fileName(), "Vantorelle 2026-03-01 09.41.07 (1000).png");

    EXPECT_EQ(writeError("newer", ImageFormat::png, dir.path()), EEXIST);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 1000);
    // Counting ends at 1000: with that name taken too, the write gives up with EEXIST instead of
    // trying 1001.
    EXPECT_FALSE(files.contains("Vantorelle 2026-03-01 09.41.07 (1001).png"));
    EXPECT_EQ(Files::readAll(dir.filePath(namer.fileName(moment, ImageFormat::png, 1))), QByteArray("old"));
    EXPECT_EQ(Files::readAll(dir.filePath(namer.fileName(moment, ImageFormat::png, 1000))), QByteArray("new"));
}

TEST(CaptureFileWriter, ReportsAFileInTheWayOfTheFolder)
{
    QTemporaryDir dir;
    // A plain file stands where the parent folder is needed, so the folder can't be created below
    // it.
    Files::createExclusive(dir.path() + "/Pictures", "not a folder");
    EXPECT_EQ(writeError("x", ImageFormat::png, dir.path() + "/Pictures/Vantorelle"), ENOTDIR);
    EXPECT_EQ(Files::readAll(dir.path() + "/Pictures"), QByteArray("not a folder"));
}

TEST(CaptureFileWriter, RefusesAFolderThatIsNotAnAbsoluteLocalPath)
{
    for (const QUrl& folder : { QUrl("https://example.com/shots/"), QUrl("relative/shots"), QUrl() }) {
        // Starts at 0 for each URL, so a write that is wrongly accepted shows as 0 against EINVAL.
        int code = 0;
        try {
            Async::waitFor(writerInRome().write("x", ImageFormat::png, moment, folder));
        } catch (const Files::FileError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, EINVAL) << folder.toString().toStdString();
    }
}

TEST(CaptureFileWriter, AFailedWriteLeavesNoFileAndTriesNoOtherName)
{
    // A file-size limit stops the write halfway (EFBIG), as a full disk would.
    QTemporaryDir dir;
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. While it is ignored,
    // the write call returns EFBIG instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers the soft limit and keeps the hard one, so the process may raise it again afterwards
    // without privileges.
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 8192 bytes can't fit under a limit of 64. The result is kept in a variable so that the limit
    // and the handler are restored before a check can print anything.
    const int error = writeError(QByteArray(8192, 'x'), ImageFormat::png, dir.path());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(error, EFBIG);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(ImageFormat, RawValuesExtensionsAndTypes)
{
    EXPECT_EQ(ImageFormat(ImageFormat::jpeg).rawValue(), "jpeg");
    EXPECT_EQ(ImageFormat(ImageFormat::jpeg).fileExtension(), "jpg");
    EXPECT_EQ(ImageFormat(ImageFormat::heic).contentType(), "public.heic");
    EXPECT_EQ(ImageFormat::fromRawValue("jpeg"), ImageFormat::jpeg);
    EXPECT_FALSE(ImageFormat::fromRawValue("JPEG").has_value());
    EXPECT_FALSE(ImageFormat::fromRawValue("jpg").has_value());
    // Extensions are matched without regard to case, and both spellings of JPEG are accepted. Raw
    // values must match exactly, so "jpg" is no raw value.
    EXPECT_EQ(ImageFormat::fromFileExtension("JPG"), ImageFormat::jpeg);
    EXPECT_EQ(ImageFormat::fromFileExtension("Jpeg"), ImageFormat::jpeg);
    EXPECT_EQ(ImageFormat::fromFileExtension("HEIC"), ImageFormat::heic);
    EXPECT_EQ(ImageFormat::fromFileExtension("png"), ImageFormat::png);
    for (const char* other : { "tiff", "", "png " })
        EXPECT_FALSE(ImageFormat::fromFileExtension(other).has_value()) << other;
}
