// The app started where another local user prepared the runtime folder first: XDG_RUNTIME_DIR unset, so the
// app falls back to a folder under the temporary folder, which that user made, with a fake running instance in
// it and a link in the place of the previews folder.
#include "support/OtherUser.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(HostileRuntime, AnotherUsersRuntimeFolderGetsNoFilesLosesNothingAndTheAppStarts)
{
    if (!OtherUser::available())
        GTEST_SKIP() << "another user needs root";
    const QString base = TestEnvironment::root() + "/hostile";
    const QString tmp = base + "/tmp";
    const QString runtime = tmp + "/runtime-" + QString::number(::getuid());
    const QString appFolder = runtime + "/com.zelvix.vantorelle";
    const QString victim = base + "/victim";
    QDir().mkpath(appFolder);
    QDir().mkpath(victim + "/inner");
    QFile precious(victim + "/inner/precious.txt");
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("precious");
    precious.close();
    ASSERT_TRUE(QFile::link(victim, appFolder + "/Previews"));
    // The other user can reach the temporary folder, as anyone can reach /tmp, and owns what it made there.
    for (const QString& folder : { TestEnvironment::root(), base, tmp })
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
    ASSERT_TRUE(OtherUser::give(appFolder + "/Previews"));
    ASSERT_TRUE(OtherUser::give(appFolder));
    ASSERT_TRUE(OtherUser::give(runtime));
    OtherUser::Listener fake(appFolder + "/instance", true);
    ASSERT_TRUE(fake.isListening());

    const QString home = base + "/home";
    QDir().mkpath(home);
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("TMPDIR", tmp);
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VANTORELLE_BUILD_DIR "/bin/vantorelle"), { home + "/shot.png" });
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
        }
    });

    // It starts (its first lines are in the diagnostics log) and takes the file itself.
    const QString log = home + "/data/com.zelvix.vantorelle/Diagnostics/diagnostics.log";
    TestEnvironment::waitUntil(
        [&] {
            return readText(log).contains("Asked to open 1 file(s) before the terms of use are accepted")
                || app.state() != QProcess::Running;
        },
        60000);
    EXPECT_TRUE(readText(log).contains("Asked to open 1 file(s) before the terms of use are accepted"))
        << readText(log).toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(fake.stop(), 0);
    EXPECT_TRUE(QFile::exists(victim + "/inner/precious.txt"));
}
