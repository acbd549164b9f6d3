/*
 * Checks the sentences a user gets to read when a file operation fails. The first test builds
 * errors by hand and compares FailureText::userMessage with the exact wording; the second provokes
 * failures in the document and capture writers and passes what they throw through the same
 * function. The operation and the place of the path choose the sentence, and the error code or a
 * given reason supplies its ending. Expected texts take the app's folders from AppInfo and
 * PathText, since those differ between machines.
 */
#include "App/Common/FailureText.h"
#include "App/Common/PathText.h"
#include "CaptureKit/CaptureFileWriter.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "ZevizuZur/DocumentLibraryError.h"
#include "ZevizuZur/DocumentPackage.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Runs the closure and turns whatever it throws into the user's sentence. If nothing is thrown the
// result is empty, so a failure that didn't happen shows up as a mismatch in the caller's
// comparison.
QString messageOf(const std::function<void()>& failing)
{
    try {
        failing();
    } catch (...) {
        return FailureText::userMessage(std::current_exception());
    }
    return {};
}

} // namespace

TEST(FailureText, AFileErrorNamesWhatTheUserKnowsAndWhyNeverAWorkingFileOfTheApp)
{
    const QString data = AppInfo::applicationSupportPath();
    const QString shownData = PathText::shown(data);
    const QString runtime = AppInfo::runtimeDirectory();
    const QString home = QDir::homePath();
    // Used in capitals in some paths and in small letters in others: working names have to be
    // recognized in both forms.
    const QString uuid = QStringLiteral("5D5DB59B-0C4E-4A0B-9D2B-6B1F5E3A9C11");
    const struct {
        // Picks the verb: "create" and "write" give "couldn't be saved", "open" and "read" give
        // "couldn't be read", "remove" gives "couldn't be removed". A "mkdir" says "couldn't be
        // created" for a folder the user knows, but "couldn't write to" for a staging folder.
        const char* operation;
        // Inside the app's data or runtime folder only that folder is named, whatever the file.
        // Elsewhere the file and its folder are named, with the home folder shortened to "~" and a
        // line feed in a name replaced by U+FFFD.
        QString path;
        // An errno value; its system text ends the sentence, as ENOSPC does with "No space left on
        // device".
        int code;
        QString expected;
    } cases[] = {
        { "mkdir", data + "/Documents/." + uuid + ".staging", EACCES,
            "Vantorelle couldn't write to its data folder (" + shownData + "): Permission denied." },
        { "create", data + "/Clipboard/.index." + uuid.toLower() + ".tmp", ENOSPC,
            "Vantorelle couldn't write to its data folder (" + shownData + "): No space left on device." },
        { "read", data + "/Pins/pins.json", EIO,
            "Vantorelle couldn't read its data folder (" + shownData + "): Input/output error." },
        { "create", runtime + "/Previews/" + uuid + "/Vantorelle 2026-03-01 09.41.07.png", ENOSPC,
            "Vantorelle couldn't write to its temporary folder (" + PathText::shown(runtime)
                + "): No space left on device." },
        { "create", home + "/Pictures/Vantorelle/Vantorelle 2026-03-01 09.41.07.png", ENOSPC,
            "“Vantorelle 2026-03-01 09.41.07.png” couldn't be saved in “~/Pictures/Vantorelle”: No space left on "
            "device." },
        // A file written beside the one it replaces stands for that file; a staging folder for its folder.
        { "write", "/srv/shots/.Edited shot.png." + uuid.toLower() + ".tmp", EDQUOT,
            "“Edited shot.png” couldn't be saved in “/srv/shots”: Disk quota exceeded." },
        { "mkdir", "/srv/shots/." + uuid + ".staging", EROFS,
            "Vantorelle couldn't write to the folder “/srv/shots”: Read-only file system." },
        { "rename", "/srv/shots/." + uuid + ".staging/original.png", EROFS,
            "Vantorelle couldn't write to the folder “/srv/shots”: Read-only file system." },
        { "mkdir", "/media/usb/Shots", EROFS,
            "The folder “/media/usb/Shots” couldn't be created: Read-only file system." },
        { "open", "/x", EACCES, "“x” in “/” couldn't be read: Permission denied." },
        { "remove", home + "/Movies/clip.mp4", EPERM,
            "“clip.mp4” in “~/Movies” couldn't be removed: Operation not permitted." },
        // A hidden folder the user chose is no working file of the app.
        { "create", home + "/.shots/a.png", ENOSPC,
            "“a.png” couldn't be saved in “~/.shots”: No space left on device." },
        { "create", "/srv/odd\nname/a.png", ENOSPC,
            "“a.png” couldn't be saved in “/srv/odd\uFFFDname”: No space left on device." },
    };
    for (const auto& c : cases) {
        // The error is wrapped without being thrown, so no file operation has to fail for these
        // cases.
        const Files::FileError error(QString::fromLatin1(c.operation), c.path, c.code);
        EXPECT_EQ(FailureText::userMessage(std::make_exception_ptr(error)), c.expected) << c.path.toStdString();
    }
    // A reason given as the fourth argument takes the place of the system's text for ENOENT.
    const Files::FileError linked(
        QStringLiteral("mkdir"), "/media/usb/Shots", ENOENT, QStringLiteral("a link to a place that does not exist"));
    EXPECT_EQ(FailureText::userMessage(std::make_exception_ptr(linked)),
        "The folder “/media/usb/Shots” couldn't be created: a link to a place that does not exist.");
    // This error carries a code but no path, so the sentence speaks of the image and its document
    // only.
    EXPECT_EQ(FailureText::userMessage(std::make_exception_ptr(DocumentLibraryError::linkFailed(ENOSPC))),
        "The image couldn't be linked to its document: No space left on device.");
}

TEST(FailureText, RealFailuresOfTheDocumentStagingAndOfACaptureOnAFullDiskAreSaidInTheUsersWords)
{
    // The document library's staging folder can't be made: the alert names the app's data folder.
    const QString documents = AppInfo::applicationSupportPath() + QStringLiteral("/Documents");
    // The parent folder is made first, so that the write gets as far as making its staging folder
    // inside it.
    ASSERT_TRUE(QDir().mkpath(documents));
    QImage image(16, 12, QImage::Format_ARGB32);
    image.fill(Qt::red);
    AnnotationDocument document;
    document.imageSize = QSizeF(image.size());
    document.scale = 1;
    // Throws in place of making the staging folder and lets other steps through, which gives a
    // permission failure even when the tests run as root.
    Files::FaultInjection::setHook([](const char* step, const QString& path) {
        if (QByteArray(step) == "mkdir" && path.endsWith(QLatin1String(".staging")))
            throw Files::FileError(QStringLiteral("mkdir"), path, EACCES);
    });
    const QString staging = messageOf([&] {
        DocumentPackage::write(Files::fileUrl(documents + QStringLiteral("/A.vantorelle")),
            DocumentPackage::Original::fromImage(image), document, std::nullopt);
    });
    // The hook has to go before the capture below is written. This line is reached because
    // messageOf catches what the hook throws.
    Files::FaultInjection::setHook(nullptr);
    EXPECT_EQ(staging,
        "Vantorelle couldn't write to its data folder (" + PathText::shown(AppInfo::applicationSupportPath())
            + "): Permission denied.");

    // A capture saved into a folder on a disk with no room left: the file and its folder, and why.
    QTemporaryDir place;
    SmallDisk disk(place.filePath(QStringLiteral("Shots")));
    disk.fill();
    // The date and the file namer both use UTC, so 09:41:07 becomes "09.41.07" in the name
    // whatever the machine's time zone.
    const QDateTime date(QDate(2026, 3, 1), QTime(9, 41, 7), QTimeZone::utc());
    const CaptureFileWriter writer { CaptureFileNamer { QTimeZone::utc() } };
    const QString full = messageOf([&] {
        // The bytes are no real PNG: the test needs only 65,536 bytes that find no room on the
        // filled disk.
        writer.writeNow(QByteArray(64 * 1024, 'p'), ImageFormat(ImageFormat::png), date, Files::fileUrl(disk.path()));
    });
    // The sentence names the file the user would have got and the folder it was meant for, not a
    // working file beside it.
    EXPECT_EQ(full,
        "“Vantorelle 2026-03-01 09.41.07.png” couldn't be saved in “" + PathText::shown(disk.path())
            + "”: No space left on device.");
}
