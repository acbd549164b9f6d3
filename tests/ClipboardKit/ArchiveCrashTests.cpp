#include "ClipboardTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

using namespace ClipboardTest;

namespace {

QList<QUuid> parseIDs(const QByteArray& list)
{
    QList<QUuid> ids;
    for (const QByteArray& id : list.split(',')) {
        if (!id.isEmpty())
            ids.append(QUuid::fromString(QLatin1String(id)));
    }
    return ids;
}

} // namespace

TEST(ArchiveCrash, EveryAcknowledgedSaveSurvivesAKillAtAnyMoment)
{
    // A killed process loses nothing of what it wrote to the page cache, so a memory-backed folder shows the same
    // and spares the disk's flushes.
    QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/vantorelle-crash-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/crash-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/Clipboard");
    QRandomGenerator random(77);
    QList<QUuid> acknowledged;

    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProgram(QStringLiteral(ARCHIVE_CRASH_CHILD));
        child.setArguments({ folder, QString::number(round) });
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        ASSERT_TRUE(child.waitForStarted(30000));

        // Kill at the n-th line: right after a save began, or right after one ended, with the child running on.
        const int killAt = int(random.bounded(1, 30));
        std::optional<QList<QUuid>> pending;
        int lines = 0;
        QByteArray buffer;
        while (lines < killAt && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(30000))
                break;
            while (lines < killAt && child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                ++lines;
                if (line.startsWith("SAVING "))
                    pending = parseIDs(line.mid(7));
                else if (line == "ACK" && pending) {
                    acknowledged = *pending;
                    pending.reset();
                }
            }
        }
        ASSERT_EQ(child.state(), QProcess::Running) << "the child stopped by itself";
        // …and then up to a few milliseconds later, so that the kill lands anywhere in the child's work.
        const timespec pause { 0, long(random.bounded(4'000'000)) };
        ::nanosleep(&pause, nullptr);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // Lines the child wrote before it died still count.
        for (const QByteArray& line : child.readAll().split('\n')) {
            if (line.startsWith("SAVING "))
                pending = parseIDs(line.mid(7));
            else if (line.trimmed() == "ACK" && pending) {
                acknowledged = *pending;
                pending.reset();
            }
        }

        // Every opening that finds a journal writes the index anew, as the child's does and as its reversed lists do.
        ClipboardArchive archive(ClipboardStore { folder }, std::make_shared<EphemeralClipboardKey>(testKey()));
        const ClipboardArchive::Opened opened = Async::waitFor(archive.open());
        EXPECT_FALSE(opened.discarded);
        // The last acknowledged list, or the one whose save was under way when the child died.
        const QList<QUuid> found = idsOf(opened.entries);
        EXPECT_TRUE(found == acknowledged || (pending && found == *pending))
            << found.size() << " entries found, " << acknowledged.size() << " acknowledged";
        acknowledged = found;
        for (const ClipboardEntry& entry : opened.entries) {
            EXPECT_NO_THROW(Async::waitFor(archive.restore(entry)));
            if (entry.thumbnail) {
                EXPECT_TRUE(Async::waitFor(archive.thumbnailData(*entry.thumbnail)));
            }
        }
    }
    EXPECT_GT(acknowledged.size(), 10);
}
