// Attributes, clones, folder moves and removals, and the record that finds a file again.
#include "FileErrors.h"
#include "Platform/Files/ExtendedAttributes.h"
#include "Platform/Files/FileCopy.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReference.h"
#include "Platform/Files/FolderOperations.h"
#include "Platform/Files/Trash.h"
#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using FileErrors::contents;
using FileErrors::errorOf;

void makeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

TEST(ExtendedAttributes, AMissingAttributeIsToldFromAFailedRead)
{
    QTemporaryDir dir(QDir::homePath() + "/xattr-XXXXXX");
    const QString file = dir.path() + "/image.png";
    Files::createExclusive(file, "png");
    // The raw call probes for support first, so a file system without user attributes skips the
    // test instead of failing it.
    if (::setxattr(QFile::encodeName(file).constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    Files::setExtendedAttribute(file, "com.zelvix.link", "{}");
    QFile::link(dir.path() + "/gone", dir.path() + "/dangling");

    using Status = Files::AttributeRead::Status;
    // The same attribute is found with or without the "user." prefix. A file lacking the attribute
    // is absent with ENODATA, while a path that leads to no file is failed with ENOENT; the
    // dangling link belongs there because the read follows it.
    const struct {
        QString path;
        QString name;
        Status status;
        QByteArray value;
        int error;
    } cases[] = {
        { file, "com.zelvix.link", Status::present, "{}", 0 },
        { file, "user.com.zelvix.link", Status::present, "{}", 0 },
        { file, "com.zelvix.other", Status::absent, {}, ENODATA },
        { dir.path() + "/missing.png", "com.zelvix.link", Status::failed, {}, ENOENT },
        { dir.path() + "/dangling", "com.zelvix.link", Status::failed, {}, ENOENT },
    };
    for (const auto& c : cases) {
        const Files::AttributeRead read = Files::readExtendedAttribute(c.path, c.name);
        EXPECT_EQ(read.status, c.status) << c.path.toStdString() << " " << c.name.toStdString();
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(FileCopy, ACloneCopiesWholeAndNeverReplaces)
{
    QTemporaryDir dir;
    // The size is 3 MiB plus 17 bytes, or 3145745, so a copy made in power-of-two blocks ends with
    // a short piece.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which fits no power-of-two block, so a block that was
    // repeated or swapped would change the content.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    Files::createExclusive(dir.path() + "/source.png", big);
    Files::cloneFile(dir.path() + "/source.png", dir.path() + "/copy.png");
    EXPECT_EQ(contents(dir.path() + "/copy.png"), big);

    Files::createExclusive(dir.path() + "/taken.png", "old");
    EXPECT_EQ(errorOf([&]() { Files::cloneFile(dir.path() + "/source.png", dir.path() + "/taken.png"); }), EEXIST);
    EXPECT_EQ(contents(dir.path() + "/taken.png"), "old");
}

TEST(FileCopy, OnlyRegularFilesAreReadAndNothingWaits)
{
    QTemporaryDir dir;
    makeFifo(dir.path() + "/fifo");
    QDir().mkdir(dir.path() + "/folder");
    const struct {
        QString source;
        int error;
    } cases[] = {
        { dir.path() + "/missing.png", ENOENT },
        { dir.path() + "/folder", EISDIR },
        { dir.path() + "/fifo", EINVAL },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&]() { Files::cloneFile(c.source, dir.path() + "/copy.png"); }), c.error);
        // A destination left by one failed clone would also turn the next case's error into
        // EEXIST.
        EXPECT_FALSE(QFile::exists(dir.path() + "/copy.png"));
        EXPECT_EQ(errorOf([&]() { Files::readInPieces(c.source, [](QByteArrayView) {}); }), c.error);
    }
    Files::createExclusive(dir.path() + "/big", QByteArray(101, 'x'));
    // The file is one byte over the limit of 100, which is refused with EFBIG rather than cut
    // short.
    EXPECT_EQ(errorOf([&]() { Files::readInPieces(dir.path() + "/big", [](QByteArrayView) {}, 100); }), EFBIG);
}

TEST(FolderOperations, AMoveNeverReplacesEvenAnEmptyFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/staging");
    Files::createExclusive(dir.path() + "/staging/document.json", "{}");
    QDir().mkpath(dir.path() + "/empty");
    // A plain rename lets a folder take the place of an empty one, so an empty target is the case
    // that needs an explicit refusal. Any error code will do here.
    EXPECT_NE(errorOf([&]() { Files::renameFolderNoReplace(dir.path() + "/staging", dir.path() + "/empty"); }), 0);
    EXPECT_TRUE(QFile::exists(dir.path() + "/staging/document.json"));
    EXPECT_TRUE(QDir(dir.path() + "/empty").isEmpty());

    Files::renameFolderNoReplace(dir.path() + "/staging", dir.path() + "/package");
    EXPECT_EQ(contents(dir.path() + "/package/document.json"), "{}");
    EXPECT_FALSE(QFile::exists(dir.path() + "/staging"));
}

TEST(FolderOperations, RemovalNeverFollowsALinkOutOfTheFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/outside");
    Files::createExclusive(dir.path() + "/outside/keep.png", "keep");
    QDir().mkpath(dir.path() + "/package/inner");
    Files::createExclusive(dir.path() + "/package/inner/file", "x");
    // Links to the outside folder sit at the top of the package and one level down, and a third is
    // later removed by its own name. In each case the link must go while its target stays.
    QFile::link(dir.path() + "/outside", dir.path() + "/package/link");
    QFile::link(dir.path() + "/outside", dir.path() + "/package/inner/link");
    QFile::link(dir.path() + "/outside", dir.path() + "/alias");

    Files::removeItem(dir.path() + "/package");
    EXPECT_FALSE(QFile::exists(dir.path() + "/package"));
    Files::removeItem(dir.path() + "/alias");
    EXPECT_FALSE(QFileInfo(dir.path() + "/alias").isSymLink());
    EXPECT_EQ(contents(dir.path() + "/outside/keep.png"), "keep");
    EXPECT_NO_THROW(Files::removeItem(dir.path() + "/package"));
    // Removing something already gone is no error, even when the parent folder does not exist
    // either.
    EXPECT_NO_THROW(Files::removeItem(dir.path() + "/missing/package"));
}

TEST(FolderOperations, TheCreationDateOfAFileAndOfNothing)
{
    QTemporaryDir dir;
    // Two seconds of slack on either side allow for file timestamps that are coarser than the
    // clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    Files::createExclusive(dir.path() + "/file", "x");
    const auto created = Files::creationDate(dir.path() + "/file");
    ASSERT_TRUE(created);
    EXPECT_GE(*created, before);
    EXPECT_LE(*created, QDateTime::currentDateTimeUtc().addSecs(2));
    EXPECT_FALSE(Files::creationDate(dir.path() + "/missing"));
}

TEST(MountTable, MountPointsAreDecodedAndTheLongestHoldsAPath)
{
    // The mount point is the fifth field, and \040 is a space written in octal. The last line has
    // no such fields and must be skipped without losing the others.
    const QByteArray mountinfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                 "40 22 0:35 / /home rw - ext4 /dev/sda2 rw\n"
                                 "51 40 8:33 / /media/me/My\\040Disk rw - vfat /dev/sdc1 rw\n"
                                 "garbage\n";
    const Files::MountTable table = Files::MountTable::parse(mountinfo);
    EXPECT_EQ(table.mountPoints(), QStringList({ "/", "/home", "/media/me/My Disk" }));
    EXPECT_EQ(table.volumeOf("/media/me/My Disk/a.png"), "/media/me/My Disk");
    // "My Diskette" starts with the same letters as the mounted "My Disk", but a mount holds a
    // path only up to a slash, so this falls back to the root.
    EXPECT_EQ(table.volumeOf("/media/me/My Diskette/a.png"), "/");
    EXPECT_EQ(table.volumeOf("/home/me/a.png"), "/home");
    EXPECT_TRUE(table.isMounted("/media/me/My Disk/"));
    EXPECT_FALSE(table.isMounted("/media/me"));
    EXPECT_FALSE(Files::MountTable::current().mountPoints().isEmpty());
}

TEST(FileReference, AFileIsFoundAfterARenameOrInTheTrashButNotInAnotherFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Pictures/elsewhere");
    const QString image = dir.path() + "/Pictures/capture.png";
    Files::createExclusive(image, "png");
    const Files::MountTable mounts = Files::MountTable::current();
    const Files::FileReference reference = Files::FileReference::make(image, mounts);
    // The record goes by the resolved path, so the expected volume is looked up for the canonical
    // path in case the temporary folder is reached through a link.
    EXPECT_EQ(reference.volume, mounts.volumeOf(QFileInfo(image).canonicalFilePath()));

    const auto decoded = Files::FileReference::decode(reference.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, reference.path);
    EXPECT_EQ(decoded->device, reference.device);
    EXPECT_EQ(decoded->inode, reference.inode);
    EXPECT_EQ(decoded->resolve().path, reference.path);

    const QString renamed = QFileInfo(reference.path).absolutePath() + "/renamed.png";
    ASSERT_TRUE(QFile::rename(reference.path, renamed));
    // The reference still records the old path; the file is found under its new name because a
    // rename keeps the device and inode.
    EXPECT_EQ(reference.resolve().path, renamed);

    // The home trash, as a file manager fills it.
    const QString trash = Files::xdgDataHome() + "/Trash/files";
    QDir().mkpath(trash);
    // The name differs from both earlier ones, so a search of the trash by name would find
    // nothing.
    const QString trashed = trash + "/renamed.2.png";
    // The raw call either keeps the inode or fails. QFile::rename may fall back to a copy, whose
    // new inode the reference could not recognise.
    ASSERT_EQ(::rename(QFile::encodeName(renamed).constData(), QFile::encodeName(trashed).constData()), 0);
    EXPECT_EQ(reference.resolve().path, trashed);
    EXPECT_TRUE(Files::isInTrashFolder(trashed));

    // The file even has its first name back, yet this folder is neither the recorded one nor a
    // trash folder, so it is not searched.
    ASSERT_TRUE(QFile::rename(trashed, dir.path() + "/Pictures/elsewhere/capture.png"));
    EXPECT_FALSE(reference.resolve().path);
    EXPECT_EQ(reference.resolve().error, ENOENT);
}

TEST(FileReference, AFileBornAtAnotherTimeUnderTheRecordedNumberIsNotTheRecordedFile)
{
    QTemporaryDir dir;
    const QString image = dir.path() + "/capture.png";
    Files::createExclusive(image, "png");
    const Files::FileReference reference = Files::FileReference::make(image, Files::MountTable::current());
    // A birth time of 0 stands for unknown, and without a real one the cases below could not be
    // told apart.
    if (reference.born == 0)
        GTEST_SKIP() << "this file system keeps no birth times";
    const auto decoded = Files::FileReference::decode(reference.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->born, reference.born);
    // The number now names another file: what a deleted file's inode, handed to the next new file, looks like.
    ASSERT_TRUE(QFile::rename(image, dir.path() + "/other.png"));

    struct Case {
        const char* record;
        quint64 born;
        bool found;
    };
    // The renamed file keeps its inode, so only the birth time decides: the recorded value
    // matches, one more does not, and 0 skips the comparison so that older records still resolve.
    for (const Case& c : { Case { "the recorded birth", reference.born, true },
             Case { "another birth", reference.born + 1, false }, Case { "an older record without one", 0, true } }) {
        SCOPED_TRACE(c.record);
        Files::FileReference record = reference;
        record.born = c.born;
        // Encoding and decoding first makes sure the birth time also takes effect after its trip
        // through the text.
        const auto resolution = Files::FileReference::decode(record.encoded())->resolve();
        EXPECT_EQ(resolution.path.has_value(), c.found);
        EXPECT_EQ(resolution.error, c.found ? 0 : ENOENT);
    }
}

TEST(FileReference, ADamagedRecordResolvesToNothing)
{
    EXPECT_FALSE(Files::FileReference::decode("not json"));
    EXPECT_FALSE(Files::FileReference::decode("[1,2]"));
    // An empty object still decodes, since missing fields are tolerated at that stage; the refusal
    // comes from resolve, as EINVAL and not as the ENOENT of a file that was not found.
    const auto empty = Files::FileReference::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->resolve().error, EINVAL);
    // A path and a volume are not enough without the inode, and the path stays readable all the
    // same.
    const auto noInode = Files::FileReference::decode(R"({"path":"/nowhere/a.png","volume":"/"})");
    ASSERT_TRUE(noInode);
    EXPECT_EQ(noInode->path, "/nowhere/a.png");
    EXPECT_EQ(noInode->resolve().error, EINVAL);
}

TEST(Trash, TrashFoldersOfEveryKind)
{
    const QString home = Files::xdgDataHome();
    const QString uid = QString::number(::getuid());
    EXPECT_EQ(Files::trashFolders("/media/disk"),
        QStringList({ home + "/Trash", "/media/disk/.Trash/" + uid, "/media/disk/.Trash-" + uid }));
    // The root already ends in a slash, so joining must not produce "//.Trash-".
    EXPECT_EQ(Files::trashFolders("/").at(2), "/.Trash-" + uid);
    // The user number in the path need not be that of the current user.
    for (const QString& path : { home + "/Trash/files/a.png", QString("/media/disk/.Trash-1000/files/a.png"),
             QString("/media/disk/.Trash/1000/files/a.png") })
        EXPECT_TRUE(Files::isInTrashFolder(path)) << path.toStdString();
    // These are near misses: a longer folder name that begins with Trash, a suffix that is not a
    // number, and a volume folder without the leading dot.
    for (const QString& path : { home + "/Trashcan/a.png", QString("/media/disk/.Trash-me/a.png"),
             QString("/media/disk/Trash/a.png") })
        EXPECT_FALSE(Files::isInTrashFolder(path)) << path.toStdString();
}

TEST(FileOperations, AnAtomicReplaceThroughALinkReplacesTheFileItNamesAndKeepsItsMode)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/kept");
    const QString file = dir.path() + "/kept/capture.png";
    Files::createExclusive(file, "old");
    // Mode 0640 is set explicitly so that a replacement file created with default modes would be
    // noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    const QString link = dir.path() + "/link.png";
    QFile::link("kept/capture.png", link);

    Files::atomicReplace(link, "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The two entries are the folder and the link. Together with the listing below, this shows
    // that no temporary file stays beside the link or beside its target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(QDir(dir.path() + "/kept").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "capture.png" });
}
