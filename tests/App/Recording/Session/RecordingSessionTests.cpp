// The launch after a run that left recordings behind, as the user meets it: the app started by the README's run
// command in the test session's desktop.
#include "CaptureKit/CaptureFileNamer.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "MovieWriter.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/OpenFile.h"
#include "support/AppSession.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

// A file that can't be opened reads as empty, the same as an empty file. recordingLines relies on
// this when it polls for a log that doesn't exist yet.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function, and a failure leaves only this helper: the calling test is
// marked failed but runs on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// The messages of the diagnostics log that begin "Recording: ", without their times.
QStringList recordingLines(const QString& dataHome)
{
    QStringList lines;
    for (const QByteArray& line : readBytes(dataHome + "/com.zelvix.vantorelle/Diagnostics/diagnostics.log").split('\n')) {
        // The message starts after the first double space: in "12:00  Recording: x" the separator
        // is at 5 and the message at 7. A line without one gives an empty message and is dropped.
        const int separator = line.indexOf("  ");
        const QString message = separator >= 0 ? QString::fromUtf8(line.mid(separator + 2)) : QString();
        if (message.startsWith("Recording: "))
            lines.append(message);
    }
    return lines;
}

} // namespace

TEST(RecordingSession, TheNextLaunchKeepsWhatPlaysDeletesWhatDoesNotAndLeavesTheRestAlone)
{
    const AppSession::User user;
    const QString& home = user.home;
    const QString dataHome = home + "/data";
    const QString captures = home + "/Captures";
    const QString recordings = dataHome + "/com.zelvix.vantorelle/Recordings";
    QDir().mkpath(recordings);
    {
        // The settings have to be in place before the app starts; the block ends the defaults and
        // the store ahead of that.
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("onboardingCompleted", true);
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
    }

    // What a crashed run leaves: a fragmented recording, one cut inside a fragment, and things that are no
    // recordings of ours.
    MovieWriter::write(recordings + "/A.mp4", { .frames = 12, .framesPerFragment = 4 });
    const QByteArray movie = readBytes(recordings + "/A.mp4");
    const QByteArray cut = MovieWriter::cutInsideLastMediaBox(movie);
    writeBytes(recordings + "/B.mp4", cut);
    // 20000 equal bytes under a matching name: this is the "1 deleted" of the log line expected
    // below.
    writeBytes(recordings + "/Garbage.mp4", QByteArray(20000, '\x5a'));
    // These three hold the same playable movie as A, so only their names (extension, upper case,
    // leading dot) can be why they stay. No log line is expected for them.
    writeBytes(recordings + "/C.mov", movie);
    writeBytes(recordings + "/D.MP4", movie);
    writeBytes(recordings + "/.hidden.mp4", movie);
    const QString elsewhere = home + "/elsewhere.mp4";
    writeBytes(elsewhere, movie);
    // The target is a playable movie outside the folder, so its bytes show at the end whether the
    // link was followed.
    ASSERT_TRUE(QFile::link(elsewhere, recordings + "/E.mp4"));
    QDir().mkpath(recordings + "/F.mp4");

    // Named by their creation dates in the local time zone, A first.
    const CaptureFileNamer namer;
    // The dates are read before the launch, because A and B are gone from this folder after it.
    const QDateTime aDate = *Files::OpenFile(recordings + "/A.mp4", O_RDONLY).creationDate();
    const QDateTime bDate = *Files::OpenFile(recordings + "/B.mp4", O_RDONLY).creationDate();
    const QString aName = namer.fileName(aDate, "mp4", 1);
    // If both dates give the same name, A has it and B gets number 2.
    const QString bName = namer.fileName(bDate, "mp4", namer.fileName(bDate, "mp4", 1) == aName ? 2 : 1);

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    // Declared after the process, so it runs before the QProcess is destroyed, also when an ASSERT
    // leaves the test early.
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(10000)) {
                app.kill();
                app.waitForFinished();
            }
        }
    });

    // The result isn't checked: after a timeout the comparison below fails and prints the lines
    // that did come. Extra lines fail it too.
    TestEnvironment::waitUntil([&] { return recordingLines(dataHome).size() >= 3; }, 120000);
    EXPECT_EQ(recordingLines(dataHome),
        (QStringList { "Recording: 2 unfinished recording(s) kept in the capture folder, 1 deleted, they didn't play",
            "Recording: left E.mp4 in the recordings folder: a symbolic link",
            "Recording: left F.mp4 in the recordings folder: not a regular file" }));

    QStringList kept { aName, bName };
    // The directory listing comes sorted by name, which needn't put A first.
    kept.sort();
    EXPECT_EQ(QDir(captures).entryList(QDir::Files, QDir::Name), kept);
    EXPECT_EQ(readBytes(captures + "/" + aName), movie);
    // B is kept byte for byte, with its incomplete end still in place.
    EXPECT_EQ(readBytes(captures + "/" + bName), cut);
    // Without the Hidden filter the listing would leave out .hidden.mp4.
    EXPECT_EQ(QDir(recordings).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList { ".hidden.mp4", "C.mov", "D.MP4", "E.mp4", "F.mp4" }));
    EXPECT_TRUE(QFileInfo(recordings + "/E.mp4").isSymLink());
    EXPECT_TRUE(QFileInfo(recordings + "/F.mp4").isDir());
    EXPECT_EQ(readBytes(elsewhere), movie);
    EXPECT_EQ(readBytes(recordings + "/C.mov"), movie);
}
