/*
 * Checks the file helpers against a real file system, comparing both the error reported and what
 * is left on disk. Failures are compared as errno values through errorOf, which gives 0 when
 * nothing is thrown. The tests on files and private folders each work in a temporary folder of
 * their own, while the XdgPaths test writes under HOME and changes XDG_CONFIG_HOME for the whole
 * process. Steps that need user attributes or root skip the rest of their test where the machine
 * lacks them.
 */
#include "FileErrors.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/PrivateDirectory.h"
#include "Platform/Files/XdgPaths.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using FileErrors::contents;
using FileErrors::errorOf;

} // namespace

TEST(Files, ExclusiveCreateNeverOverwrites)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    Files::createExclusive(path, "first");
    EXPECT_EQ(errorOf([&]() { Files::createExclusive(path, "second"); }), EEXIST);
    EXPECT_EQ(contents(path), "first");
    // The parent folder is not made on the way: a missing one is reported as ENOENT.
    EXPECT_EQ(errorOf([&]() { Files::createExclusive(dir.path() + "/missing/a.png", "x"); }), ENOENT);
}

TEST(Files, ExclusiveCreateRemovesItsPartialFileWhenTheWriteFails)
{
    // A file-size limit makes the write stop halfway (EFBIG), as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.png";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; with it ignored, the write fails with EFBIG instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit goes down, since an unprivileged process could not raise a lowered hard
    // limit again. Of the 4096 bytes, 16 fit.
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept for later, so that the limit and the handler, which hold for the whole
    // process, are put back before any expectation reports.
    const int error = errorOf([&]() { Files::createExclusive(path, QByteArray(4096, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Files, RenameNoReplaceRefusesAnExistingTarget)
{
    QTemporaryDir dir;
    Files::createExclusive(dir.path() + "/from", "new");
    Files::createExclusive(dir.path() + "/to", "old");
    // A plain rename would silently replace the target; here both the error and the old contents
    // count.
    EXPECT_EQ(errorOf([&]() { Files::renameNoReplace(dir.path() + "/from", dir.path() + "/to"); }), EEXIST);
    EXPECT_EQ(contents(dir.path() + "/to"), "old");
    Files::renameNoReplace(dir.path() + "/from", dir.path() + "/fresh");
    EXPECT_EQ(contents(dir.path() + "/fresh"), "new");
    EXPECT_FALSE(QFile::exists(dir.path() + "/from"));
}

TEST(Files, AtomicReplaceLeavesNoStagingFiles)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    Files::atomicReplace(path, "one");
    Files::atomicReplace(path, "two");
    EXPECT_EQ(contents(path), "two");
    // Hidden entries are listed too, so a leftover staging file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}

TEST(Files, MakeDirectoriesReportsAFileOrADanglingLinkInTheWay)
{
    QTemporaryDir dir;
    Files::makeDirectories(dir.path() + "/a/b/c");
    EXPECT_TRUE(QDir(dir.path() + "/a/b/c").exists());
    // A folder that exists already is success, so callers need not look first.
    EXPECT_NO_THROW(Files::makeDirectories(dir.path() + "/a/b"));
    Files::createExclusive(dir.path() + "/file", "x");
    EXPECT_EQ(errorOf([&]() { Files::makeDirectories(dir.path() + "/file/sub"); }), ENOTDIR);
    // A folder that is a link to an unmounted disk: said as such, not as "File exists".
    ASSERT_TRUE(QFile::link("/media/nobody/Disk/Pictures", dir.path() + "/Captures"));
    // Caught by hand because the wording matters here as well as the code that errorOf gives.
    try {
        Files::makeDirectories(dir.path() + "/Captures");
        ADD_FAILURE() << "no error";
    } catch (const Files::FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.description(), "mkdir " + dir.path() + "/Captures: it is a link to a place that does not exist "
                                       "(/media/nobody/Disk/Pictures)");
    }
}

TEST(Files, ExtendedAttributesInTheUserNamespace)
{
    // Made in the home folder because the usual temporary place is often a tmpfs, where user
    // attributes may not be supported.
    QTemporaryDir dir(QDir::homePath() + "/xattr-XXXXXX");
    const QString path = dir.path() + "/image.png";
    Files::createExclusive(path, "png");
    try {
        Files::setExtendedAttribute(path, "com.zelvix.document", "abc");
    } catch (const Files::FileError& e) {
        // Just these codes mean that the file system lacks the feature; another error is thrown on
        // and fails the test.
        if (e.code() == ENOTSUP || e.code() == EOPNOTSUPP)
            GTEST_SKIP() << "this file system keeps no user attributes";
        throw;
    }
    EXPECT_EQ(Files::getExtendedAttribute(path, "com.zelvix.document"), QByteArray("abc"));
    // The name with and without the "user." prefix reaches the same attribute, so the prefix is
    // not added twice.
    EXPECT_EQ(Files::getExtendedAttribute(path, "user.com.zelvix.document"), QByteArray("abc"));
    Files::removeExtendedAttribute(path, "com.zelvix.document");
    EXPECT_FALSE(Files::getExtendedAttribute(path, "com.zelvix.document"));
    // Removing an attribute that is already gone is no error.
    EXPECT_NO_THROW(Files::removeExtendedAttribute(path, "com.zelvix.document"));
}

TEST(XdgPaths, FoldersFollowTheEnvironment)
{
    // The first expectation needs XDG_CONFIG_HOME to be unset or to name this same folder when the
    // test starts.
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_EQ(Files::xdgConfigHome(), home + "/.config");
    // A relative path counts as if the variable were unset, which brings back the default under
    // HOME.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(Files::xdgConfigHome(), home + "/.config");
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());

    // Without user-dirs.dirs the answer falls back to Pictures, so that file must not exist yet.
    EXPECT_EQ(Files::picturesDirectory(), home + "/Pictures");
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Immagini\"\n");
    // Closing flushes QFile's buffer; before that, the reader could find the file still empty.
    dirs.close();
    EXPECT_EQ(Files::picturesDirectory(), home + "/Immagini");
    // Removed again so that a later run with the same HOME starts from the fallback.
    QFile::remove(home + "/.config/user-dirs.dirs");
}

namespace {

// A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on.
void makeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void makeFifoAt(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

TEST(PrivateDirectory, TheWholeChainMustBeRealFoldersOfThisUser)
{
    QTemporaryDir dir;
    const QString top = dir.path() + "/runtime";
    // Made where missing, 0700 all the way.
    EXPECT_TRUE(Files::openPrivateDirectory(top + "/app/Previews", 2, true).isValid());
    // Qt's permission flags use one hex digit for each class, so 0x0077 covers all group and other
    // bits.
    for (const QString& folder : { top, top + "/app", top + "/app/Previews" })
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();
    // With false as the last argument, a missing folder is reported and not made.
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(top + "/app/Other", 2, false); }), ENOENT);

    // What another user could have prepared in our place: a link or a file anywhere in the chain.
    QDir().mkpath(dir.path() + "/elsewhere/Previews");
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", top + "/linked"));
    makeFile(top + "/file", "x");
    // The link leads to a real Previews folder, so following it would succeed; ENOTDIR comes from
    // the link itself.
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(top + "/linked/Previews", 2, true); }), ENOTDIR);
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(top + "/file/Previews", 2, true); }), ENOTDIR);
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", dir.path() + "/runtime-link"));
    // The number counts the folders below the top one: with 1, the link stands in the place of the
    // top folder.
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(dir.path() + "/runtime-link/Previews", 1, true); }), ENOTDIR);

    if (!OtherUser::available())
        GTEST_SKIP() << "another user's folder needs root";
    const QString theirs = dir.path() + "/theirs";
    QDir().mkpath(theirs + "/app");
    ASSERT_TRUE(OtherUser::give(theirs));
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(theirs + "/app", 1, true); }), EPERM);
    // The top folder is still this user's, so the refusal shows that owners are checked further
    // down the chain as well.
    ASSERT_TRUE(OtherUser::give(top + "/app"));
    EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(top + "/app/Previews", 2, false); }), EPERM);
}

TEST(PrivateDirectory, RemovingATreeNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString outside = dir.path() + "/outside";
    QDir().mkpath(outside + "/inner");
    makeFile(outside + "/keep.txt", "keep");
    makeFile(outside + "/inner/keep.txt", "keep");

    const QString tree = dir.path() + "/private/tree";
    QDir().mkpath(tree + "/a/b");
    makeFile(tree + "/a/b/file.png", "png");
    // Links sit at the root of the tree and deep in it, to a folder and to a file, since each
    // could lead the removal outside.
    ASSERT_TRUE(QFile::link(outside, tree + "/to-folder"));
    ASSERT_TRUE(QFile::link(outside, tree + "/a/b/deep-to-folder"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/a/to-file"));
    // Opening a fifo the plain way would wait for a writer that never comes.
    makeFifoAt(tree + "/a/fifo");

    // With 0, the path itself is the top folder. The descriptor must stay open, because removeTree
    // looks names up relative to it.
    const Files::Descriptor parent = Files::openPrivateDirectory(dir.path() + "/private", 0, false);
    Files::removeTree(parent.get(), "tree");
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(contents(outside + "/keep.txt"), "keep");
    EXPECT_EQ(contents(outside + "/inner/keep.txt"), "keep");

    // A link in the tree's own place goes, its target stays; a missing name is no error.
    ASSERT_TRUE(QFile::link(outside, dir.path() + "/private/tree"));
    Files::removeTree(parent.get(), "tree");
    // isSymLink asks about the entry itself, whereas exists would answer for its target.
    EXPECT_FALSE(QFileInfo(dir.path() + "/private/tree").isSymLink());
    EXPECT_EQ(contents(outside + "/inner/keep.txt"), "keep");
    EXPECT_NO_THROW(Files::removeTree(parent.get(), "tree"));
    // A name that climbs out of the parent is refused before anything is removed.
    EXPECT_EQ(errorOf([&]() { Files::removeTree(parent.get(), ".."); }), EINVAL);
}

TEST(Files, ReadingARegularFileNeverWaitsAndRefusesWhatIsNotOne)
{
    QTemporaryDir dir;
    makeFile(dir.path() + "/settings.json", "{}");
    makeFifoAt(dir.path() + "/fifo.png");
    QDir().mkpath(dir.path() + "/folder.png");
    ASSERT_TRUE(QFile::link(dir.path() + "/settings.json", dir.path() + "/link.json"));
    EXPECT_EQ(Files::readRegularFile(dir.path() + "/settings.json", 16), "{}");
    EXPECT_EQ(Files::readRegularFile(dir.path() + "/link.json", 16), "{}");

    const struct {
        const char* name;
        // Largest size in bytes: "{}" has 2, so it passes with 16 and gives EFBIG with 1, not a
        // shortened read.
        qint64 limit;
        bool followLink;
        int error;
    } cases[] = {
        { "fifo.png", 16, true, EINVAL }, // refused at once: nobody ever writes to it
        { "folder.png", 16, true, EISDIR },
        { "missing.png", 16, true, ENOENT },
        { "link.json", 16, false, ELOOP },
        { "settings.json", 1, true, EFBIG },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&]() { Files::readRegularFile(dir.path() + "/" + c.name, c.limit, c.followLink); }),
            c.error)
            << c.name;
    }
    EXPECT_EQ(errorOf([&]() { Files::checkRegularFile(dir.path() + "/fifo.png", false); }), EINVAL);
    EXPECT_EQ(errorOf([&]() { Files::checkRegularFile(dir.path() + "/settings.json", false); }), 0);

    // Only nothing at all is absent: a dangling link is something there, and reading it says what.
    ASSERT_TRUE(QFile::link(dir.path() + "/gone.json", dir.path() + "/dangling.json"));
    for (const char* name : { "missing.png", "no/such/folder.json" })
        EXPECT_TRUE(Files::isAbsent(dir.path() + "/" + name)) << name;
    for (const char* name : { "settings.json", "link.json", "dangling.json", "folder.png", "fifo.png" })
        EXPECT_FALSE(Files::isAbsent(dir.path() + "/" + name)) << name;
    EXPECT_EQ(Files::readRegularFileIfPresent(dir.path() + "/settings.json", 16), QByteArray("{}"));
    EXPECT_EQ(Files::readRegularFileIfPresent(dir.path() + "/missing.png", 16), std::nullopt);
    // A dangling link reads as nothing here although isAbsent says false for it; a caller that
    // must tell the two apart has to ask both.
    EXPECT_EQ(Files::readRegularFileIfPresent(dir.path() + "/dangling.json", 16), std::nullopt);
    EXPECT_EQ(errorOf([&]() { Files::readRegularFileIfPresent(dir.path() + "/folder.png", 16); }), EISDIR);
}

TEST(Files, LinksResolveToTheFileAtTheirEndEvenWhenItIsMissing)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/dotfiles");
    ASSERT_TRUE(QFile::link(dir.path() + "/dotfiles/settings.json", dir.path() + "/absolute.json"));
    // The link text is relative and counts from the link's own folder: relative.json leads to
    // absolute.json, then to the missing dotfiles/settings.json.
    ASSERT_EQ(::symlink("absolute.json", QFile::encodeName(dir.path() + "/relative.json").constData()), 0);
    EXPECT_EQ(Files::resolveLinks(dir.path() + "/relative.json"), dir.path() + "/dotfiles/settings.json");
    EXPECT_EQ(Files::resolveLinks(dir.path() + "/plain.json"), dir.path() + "/plain.json");
    ASSERT_EQ(::symlink("loop.json", QFile::encodeName(dir.path() + "/loop.json").constData()), 0);
    // A link to itself ends the search and gives back the path asked for.
    EXPECT_EQ(Files::resolveLinks(dir.path() + "/loop.json"), dir.path() + "/loop.json");
}

TEST(PrivateDirectory, TheTopFolderIsNeverChangedAndRefusedWhenOthersMayWriteThere)
{
    QTemporaryDir dir;
    const QString top = dir.path() + "/runtime";
    const auto modeOf = [](const QString& path) {
        // Zeroed first, so a failed stat gives 0, which matches none of the modes expected below.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    // The sticky bit does not help: 01777 is refused just like a folder that only the group may
    // write to.
    for (const mode_t mode : { mode_t(01777), mode_t(0770) }) {
        SCOPED_TRACE(mode);
        QDir().mkpath(top);
        // Set explicitly, because the mode mkpath gives depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(top).constData(), mode), 0);
        EXPECT_EQ(errorOf([&]() { Files::openPrivateDirectory(top + "/app", 1, true); }), EACCES);
        EXPECT_EQ(modeOf(top), mode);
        // The refusal comes before anything is made inside the folder.
        EXPECT_FALSE(QFileInfo::exists(top + "/app"));
    }
    // Others may read it: it stays as it is, and the app's own folder in it is made 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(top).constData(), 0755), 0);
    EXPECT_TRUE(Files::openPrivateDirectory(top + "/app", 1, true).isValid());
    EXPECT_EQ(modeOf(top), 0755u);
    EXPECT_EQ(modeOf(top + "/app"), 0700u);
}
