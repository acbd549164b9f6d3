/*
 * Exercises a store that keeps a secret in a file whose path is derived from service and account.
 * Adding must not overwrite what is there, and reading first judges the file itself: a loose mode
 * is repaired, while a link, a folder or a file of another owner is refused. The tests look at the
 * disk as well as at the returned status, because the mode, the leftovers and the old content are
 * part of the contract.
 */
#include "Platform/Keychain/KeyFileStore.h"

#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Keychain;

namespace {

const QString service = QStringLiteral("com.zelvix.vantorelle.clipboard");
const QString account = QStringLiteral("archive key");

// Declaration order matters: store is built from folder, and path is asked of store.
struct Fixture {
    Fixture() { TestEnvironment::isolate(); }
    QString folder = TestEnvironment::root() + QStringLiteral("/config/app");
    KeyFileStore store { folder };
    QString path = store.path(service, account);
};

// Uses lstat so that a link is judged itself and not its target. The mask keeps the permission
// bits with setuid, setgid and sticky; -1 means there is nothing to look at.
int modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(KeyFileStore, AddsAFileOfTheUsersAloneAndNeverReplacesIt)
{
    Fixture f;
    const QByteArray secret(32, '\x5a');
    EXPECT_EQ(f.store.copyData(service, account).status, Status::itemNotFound);
    ASSERT_TRUE(f.store.add(service, account, QStringLiteral("label"), secret).succeeded());
    // The space in the account is percent-encoded, giving "archive%20key" between the service and
    // the ".key" suffix.
    EXPECT_EQ(f.path, f.folder + QStringLiteral("/com.zelvix.vantorelle.clipboard.archive%20key.key"));
    EXPECT_EQ(modeOf(f.path), 0600);
    // Hidden entries are listed too, so a temporary file left behind by the add would show up
    // here.
    EXPECT_EQ(QDir(f.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(f.path).fileName() });

    const Result read = f.store.copyData(service, account);
    EXPECT_TRUE(read.succeeded());
    EXPECT_EQ(read.data, secret);

    // Offers different bytes, so that the read below can tell whether the first secret survived.
    EXPECT_EQ(f.store.add(service, account, QStringLiteral("label"), QByteArray(32, 'x')).status, Status::duplicateItem);
    EXPECT_EQ(f.store.copyData(service, account).data, secret);
}

TEST(KeyFileStore, ALooserModeIsTightenedAndLogged)
{
    Fixture f;
    ASSERT_TRUE(f.store.add(service, account, QString(), QByteArray(32, 'k')).succeeded());
    ASSERT_EQ(::chmod(QFile::encodeName(f.path).constData(), 0644), 0);
    SystemLog::ScopedCapture capture;
    EXPECT_TRUE(f.store.copyData(service, account).succeeded());
    EXPECT_EQ(modeOf(f.path), 0600);
    const QStringList lines = capture.sink().messages(QStringLiteral("app"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(f.path));
    // The first read has already set the mode to 0600, so this one finds nothing to repair and the
    // log stays at one line.
    EXPECT_TRUE(f.store.copyData(service, account).succeeded());
    EXPECT_EQ(capture.sink().messages(QStringLiteral("app")).size(), 1);
}

TEST(KeyFileStore, WhatIsNotAFileOfTheUsersOwnIsRefusedAndLeftAlone)
{
    const struct {
        const char* name;
        std::function<void(const QString& path)> prepare;
    } cases[] = {
        { "a dangling link", [](const QString& path) { QFile::link(path + QStringLiteral(".elsewhere"), path); } },
        { "a link to a key",
            [](const QString& path) {
                // The target holds 32 bytes like a real key, so being a link is the only thing
                // wrong with it.
                QFile target(path + QStringLiteral(".target"));
                target.open(QIODevice::WriteOnly);
                target.write(QByteArray(32, 'k'));
                target.close();
                QFile::link(target.fileName(), path);
            } },
        { "a folder", [](const QString& path) { QDir().mkpath(path); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The links are made inside this folder, so it has to exist before prepare runs.
        QDir().mkpath(f.folder);
        c.prepare(f.path);
        const QFileInfo before(f.path);
        const Result read = f.store.copyData(service, account);
        // Must differ from itemNotFound: something is in the way, even if a dangling link leads
        // nowhere.
        EXPECT_EQ(read.status, Status::ioError);
        EXPECT_TRUE(read.message.contains(f.path));
        // A dangling link also counts as taken; following it would report a free name and create
        // the key elsewhere.
        EXPECT_EQ(f.store.add(service, account, QString(), QByteArray(32, 'n')).status, Status::duplicateItem);
        const QFileInfo after(f.path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
    }
}

TEST(KeyFileStore, AnotherUsersFileIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    Fixture f;
    ASSERT_TRUE(f.store.add(service, account, QString(), QByteArray(32, 'k')).succeeded());
    // Only the ownership changes. Root could still read the file, so the refusal has to come from
    // the store's own check and not from the system's permissions.
    ASSERT_EQ(::chown(QFile::encodeName(f.path).constData(), 65534, 65534), 0);
    const Result read = f.store.copyData(service, account);
    EXPECT_EQ(read.status, Status::ioError);
    EXPECT_TRUE(read.data.isEmpty());
}

TEST(KeyFileStore, Remove)
{
    Fixture f;
    EXPECT_EQ(f.store.remove(service, account).status, Status::itemNotFound);
    ASSERT_TRUE(f.store.add(service, account, QString(), QByteArray(32, 'k')).succeeded());
    EXPECT_TRUE(f.store.remove(service, account).succeeded());
    EXPECT_FALSE(QFileInfo::exists(f.path));
    // Names cannot reach outside the folder.
    EXPECT_EQ(QFileInfo(f.store.path(QStringLiteral("../../x"), QStringLiteral("/y"))).absolutePath(), f.folder);
}
