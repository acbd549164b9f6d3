// The previews folder against what another local user could prepare in the runtime folder.
#include "App/Output/PreviewsFolder.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/OtherUser.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A folder of someone else's choosing, with something in it that must survive.
struct Victim {
    // The directory member is created before this body runs, although it is declared last. The
    // file is closed when the constructor ends, so it is on disk before a test starts.
    Victim()
    {
        QDir().mkpath(dir.path() + "/inner");
        QFile file(dir.path() + "/inner/precious.txt");
        file.open(QIODevice::WriteOnly);
        file.write("precious");
    }
    bool intact() const { return QFile::exists(dir.path() + "/inner/precious.txt"); }
    QTemporaryDir dir;
};

// Counts the log lines saying that the previews went off, so a test can tell one notice from none
// and from a repeated one.
int offLines(const SystemLog::CapturingSink& sink)
{
    return sink.messages("capture").filter("previews are off for this run").size();
}

} // namespace

TEST(PreviewsFolder, WhatAnotherUserPreparedIsNeverFollowedAndTurnsThePreviewsOff)
{
    struct Case {
        const char* name;
        bool needsOtherUser;
        std::function<void(const QString& runtime, const QString& victim)> prepare;
    };
    const Case cases[] = {
        { "the runtime folder made first by another user", true,
            [](const QString& runtime, const QString& victim) {
                // The folder and the link are made while this user still owns the place; only then
                // are both levels handed over, the inner one first.
                QDir().mkpath(runtime + "/app");
                QFile::link(victim, runtime + "/app/Previews");
                OtherUser::give(runtime + "/app");
                OtherUser::give(runtime);
            } },
        { "a link in the place of the previews folder", false,
            [](const QString& runtime, const QString& victim) {
                QDir().mkpath(runtime + "/app");
                QFile::link(victim, runtime + "/app/Previews");
            } },
        { "a link in the place of the app's folder", false,
            [](const QString& runtime, const QString& victim) {
                QDir().mkpath(runtime);
                // Here the link sits one level higher, so runtime/app/Previews leads to a real
                // folder inside the victim. It is made beforehand so that the path exists, which
                // is why this case expects two entries later.
                QDir().mkpath(victim + "/Previews");
                QFile::link(victim, runtime + "/app");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first case depends on a second user; the other two run everywhere.
        if (c.needsOtherUser && !OtherUser::available())
            continue;
        QTemporaryDir root;
        Victim victim;
        const QString runtime = root.path() + "/runtime-0";
        c.prepare(runtime, victim.dir.path());
        // The capture starts before the folder object exists, so a line written as early as its
        // constructor is counted too.
        SystemLog::ScopedCapture log;
        const PreviewsFolder previews(runtime + "/app/Previews");

        previews.removeAll();
        EXPECT_TRUE(victim.intact());
        EXPECT_FALSE(previews.isAvailable());
        // The run goes on without the folder: nothing is made in someone else's place.
        EXPECT_THROW(previews.makeFolder(), std::exception);
        // A second attempt must fail like the first: once off, the previews stay off for this
        // object.
        EXPECT_THROW(previews.makeFolder(), std::exception);
        previews.removeAll();
        EXPECT_TRUE(victim.intact());
        // The victim holds "inner", plus "Previews" in the case that made it. A higher number
        // means that something was created through the link.
        EXPECT_EQ(QDir(victim.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
            QString(c.name).contains("app's folder") ? 2 : 1);
        // Two removals and two failed attempts to make a folder must leave one line between them,
        // not one each.
        EXPECT_EQ(offLines(log.sink()), 1);
    }
}

TEST(PreviewsFolder, RemovingThePreviewsRemovesLinksInsideThemNotWhatTheyPointAt)
{
    QTemporaryDir root;
    Victim victim;
    Async::FakeClock clock;
    SystemLog::ScopedCapture log;
    const PreviewsFolder previews(root.path() + "/runtime/app/Previews", clock);
    const QString card = previews.makeFolder();
    // In Qt's permission flags, 0x0070 covers the group and 0x0007 everyone else, so the folder
    // must be closed to all but its owner.
    EXPECT_EQ(QFileInfo(card).permissions() & 0x0077, 0);
    // The link is named like a picture but points at a folder. A recursive removal that followed
    // it would delete the victim's file.
    ASSERT_TRUE(QFile::link(victim.dir.path(), card + "/Vantorelle 2026-03-01 09.41.07.png"));
    const QString other = previews.makeFolder();
    ASSERT_TRUE(QFile::link(victim.dir.path() + "/inner", other + "/inner"));

    // A card closed: its folder goes 300 s later, off the GUI thread.
    ASSERT_TRUE(previews.discard(QUrl::fromLocalFile(other + "/inner")));
    // An existing file outside the previews is refused, even though it lies in the very folder
    // that the link above points at.
    EXPECT_FALSE(previews.discard(QUrl::fromLocalFile(victim.dir.path() + "/inner/precious.txt")));
    clock.advance(PreviewsFolder::removalDelay);
    // Advancing the fake clock only makes the removal due. The work happens on another thread, so
    // the test has to wait for the result.
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return !QFileInfo::exists(other); }));

    previews.removeAll();
    EXPECT_FALSE(QFileInfo::exists(previews.directory()));
    EXPECT_TRUE(victim.intact());
    // Finding links inside its own folders is no reason to turn the previews off, in contrast to a
    // link in the place of the folder itself.
    EXPECT_TRUE(previews.isAvailable());
    EXPECT_EQ(offLines(log.sink()), 0);
}
