#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray contents(const QString& path)
{
    return Files::readAll(path).value_or(QByteArray("<missing>"));
}

int errorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Files::FileError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

TEST(Files, ExclusiveCreateNeverOverwrites)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    Files::createExclusive(path, "first");
    EXPECT_EQ(errorOf([&]() { Files::createExclusive(path, "second"); }), EEXIST);
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(errorOf([&]() { Files::createExclusive(dir.path() + "/missing/a.png", "x"); }), ENOENT);
}

TEST(Files, ExclusiveCreateRemovesItsPartialFileWhenTheWriteFails)
{
    // A file-size limit makes the write stop halfway (EFBIG), as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.png";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}

TEST(Files, MakeDirectoriesReportsAFileInTheWay)
{
    QTemporaryDir dir;
    Files::makeDirectories(dir.path() + "/a/b/c");
    EXPECT_TRUE(QDir(dir.path() + "/a/b/c").exists());
    EXPECT_NO_THROW(Files::makeDirectories(dir.path() + "/a/b"));
    Files::createExclusive(dir.path() + "/file", "x");
    EXPECT_EQ(errorOf([&]() { Files::makeDirectories(dir.path() + "/file/sub"); }), ENOTDIR);
}

TEST(Files, ExtendedAttributesInTheUserNamespace)
{
    QTemporaryDir dir(QDir::homePath() + "/xattr-XXXXXX");
    const QString path = dir.path() + "/image.png";
    Files::createExclusive(path, "png");
    try {
        Files::setExtendedAttribute(path, "com.zelvix.document", "abc");
    } catch (const Files::FileError& e) {
        if (e.code() == ENOTSUP || e.code() == EOPNOTSUPP)
            GTEST_SKIP() << "this file system keeps no user attributes";
        throw;
    }
    EXPECT_EQ(Files::getExtendedAttribute(path, "com.zelvix.document"), QByteArray("abc"));
    EXPECT_EQ(Files::getExtendedAttribute(path, "user.com.zelvix.document"), QByteArray("abc"));
    Files::removeExtendedAttribute(path, "com.zelvix.document");
    EXPECT_FALSE(Files::getExtendedAttribute(path, "com.zelvix.document"));
    EXPECT_NO_THROW(Files::removeExtendedAttribute(path, "com.zelvix.document"));
}

TEST(XdgPaths, FoldersFollowTheEnvironment)
{
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_EQ(Files::xdgConfigHome(), home + "/.config");
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(Files::xdgConfigHome(), home + "/.config");
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());

    EXPECT_EQ(Files::picturesDirectory(), home + "/Pictures");
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Immagini\"\n");
    dirs.close();
    EXPECT_EQ(Files::picturesDirectory(), home + "/Immagini");
    QFile::remove(home + "/.config/user-dirs.dirs");
}
