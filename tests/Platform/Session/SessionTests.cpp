#include "Platform/Async/Run.h"
#include "Platform/Session/SystemPermissionProvider.h"
#include "Platform/Session/SystemSettings.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

/// Sets (or with an empty value, unsets) environment variables for one scope.
class EnvironmentOverride {
public:
    // A null QByteArray removes the variable, while a non-null empty one sets it to an empty
    // string. Each old value is saved just before its change, so list a name only once: a repeat
    // would save the value set a moment earlier.
    EnvironmentOverride(std::initializer_list<std::pair<const char*, QByteArray>> values)
    {
        for (const auto& [name, value] : values) {
            m_saved.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Variables that did not exist before are removed again rather than left empty, so one test's
    // session does not leak into the next.
    ~EnvironmentOverride()
    {
        for (const auto& saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the override; the string literals
        // used here do.
        const char* name;
        // Kept apart from the value because qgetenv returns an empty array for an unset variable
        // and for an empty one alike.
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

// The result covers everything since the capture began, not just the latest call, so the counts in
// the tests add up.
QStringList permissionLines(SystemLog::ScopedCapture& log)
{
    return log.sink().messages(QStringLiteral("permissions"));
}

} // namespace

TEST(SystemPermissionProvider, AllFourAreGrantedInTheTestSession)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run inside scripts/test-session.sh";
    SystemLog::ScopedCapture log;
    SystemPermissionProvider provider;
    for (Permission permission : Permission::allCases()) {
        SCOPED_TRACE(permission.rawValue().toStdString());
        EXPECT_EQ(provider.status(permission), PermissionStatus::granted)
            << permissionLines(log).join('\n').toStdString();
        EXPECT_EQ(Async::waitFor(provider.request(permission)), PermissionStatus::granted);
        EXPECT_TRUE(permissionLines(log).contains("Requesting " + permission.rawValue()));
    }
}

TEST(SystemPermissionProvider, NoScreenWithoutAnX11Display)
{
    struct Case {
        const char* name;
        // Brace-initialising the array below keeps the list's backing storage alive as long as the
        // array itself.
        std::initializer_list<std::pair<const char*, QByteArray>> environment;
        const char* reason;
    };
    // Default-constructed and therefore null, which EnvironmentOverride takes as a request to
    // unset.
    const QByteArray unset;
    // The two Wayland cases leave DISPLAY as the session set it, so the refusal must come from the
    // Wayland variable.
    const Case cases[] = {
        { "DISPLAY unset", { { "DISPLAY", unset } }, "DISPLAY is not set" },
        { "no such display", { { "DISPLAY", ":4711" } }, "cannot open display :4711" },
        { "Wayland session", { { "XDG_SESSION_TYPE", "wayland" } }, "screen capture needs an X11 session" },
        { "Wayland display", { { "WAYLAND_DISPLAY", "wayland-0" } }, "screen capture needs an X11 session" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentOverride environment(c.environment);
        SystemLog::ScopedCapture log;
        SystemPermissionProvider provider;
        EXPECT_EQ(provider.status(Permission::screenRecording), PermissionStatus::notGranted);
        EXPECT_EQ(provider.status(Permission::screenRecording), PermissionStatus::notGranted);
        // Losing screen capture must not affect the pasteboard, even with DISPLAY unset.
        EXPECT_EQ(provider.status(Permission::pasteboard), PermissionStatus::granted);
        // Logged once however often the app refreshes, and again for an explicit request.
        auto reported = [&] {
            return permissionLines(log).filter("screenRecording: notGranted (").filter(QLatin1String(c.reason)).size();
        };
        EXPECT_EQ(reported(), 1) << permissionLines(log).join('\n').toStdString();
        EXPECT_EQ(Async::waitFor(provider.request(Permission::screenRecording)), PermissionStatus::notGranted);
        // The two status calls account for one line and the request for the second.
        EXPECT_EQ(reported(), 2);
    }

    EnvironmentOverride noDisplay({ { "DISPLAY", unset } });
    SystemPermissionProvider provider;
    EXPECT_EQ(provider.status(Permission::accessibility), PermissionStatus::notGranted);
}

TEST(SystemPermissionProvider, MicrophoneIsDeniedWhenPulseAudioDoesNotAnswer)
{
    // Shared by both halves of the test, so each half filters for its own wording.
    SystemLog::ScopedCapture log;
    {
        // The path names no socket, so connecting fails at once instead of running into the time
        // limit.
        EnvironmentOverride missing(
            { { "PULSE_SERVER", QFile::encodeName("unix:" + TestEnvironment::root() + "/none") } });
        SystemPermissionProvider provider;
        EXPECT_EQ(provider.status(Permission::microphone), PermissionStatus::denied);
        EXPECT_EQ(permissionLines(log).filter("microphone: denied (PulseAudio: ").size(), 1);
    }

    // A server that takes the connection and then says nothing must not hang the app.
    QLocalServer silent;
    const QString path = TestEnvironment::root() + "/silent-pulse";
    ASSERT_TRUE(silent.listen(path));
    EnvironmentOverride mute({ { "PULSE_SERVER", QFile::encodeName("unix:" + path) } });
    // The short limit keeps the test quick, and its value has to reappear in the log text checked
    // below.
    SystemPermissionProvider provider(200ms);
    EXPECT_EQ(provider.status(Permission::microphone), PermissionStatus::denied);
    EXPECT_EQ(Async::waitFor(provider.request(Permission::microphone)), PermissionStatus::denied);
    // One line from the status call and one from the request: each of them waits for the server
    // and reports anew.
    EXPECT_EQ(permissionLines(log).filter("PulseAudio did not answer in 200 ms").size(), 2);
}

TEST(SystemPermissionProvider, AccessibilityNeedsXTest)
{
    // A second X server of our own, started without XTEST; it reports its display number on standard output.
    // -noreset: each check is the server's only client, and a reset between two checks would refuse the next one.
    QProcess server;
    // With -displayfd 1 the server picks a free display itself, so the test cannot clash with one
    // already running.
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset", "-extension", "XTEST" });
    ASSERT_TRUE(server.waitForStarted(5000));
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until the newline; a timeout or an exit
    // of the server also ends the loop. Output of "99\n" becomes DISPLAY ":99".
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << server.readAllStandardError().toStdString();
    {
        EnvironmentOverride display({ { "DISPLAY", ":" + number.trimmed() } });
        SystemLog::ScopedCapture log;
        SystemPermissionProvider provider;
        // Being granted here shows that the display can be reached, so the refusal that follows is
        // due to XTEST alone.
        EXPECT_EQ(provider.status(Permission::screenRecording), PermissionStatus::granted);
        EXPECT_EQ(provider.status(Permission::accessibility), PermissionStatus::notGranted);
        EXPECT_EQ(
            permissionLines(log).filter("accessibility: notGranted (the X server has no XTEST extension)").size(), 1);
    }
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
}

TEST(SystemSettings, OpensTheDesktopsSettingsProgramWithFixedArguments)
{
    const QString bin = TestEnvironment::root() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // Stand-ins for the settings programs: each writes its name and arguments, one per line.
    auto install = [&](const QString& name) {
        QFile script(bin + "/" + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written aside and renamed, so the test never reads a half-written file.
        script.write("#!/bin/sh\n{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.tmp\"\n"
                     "/bin/mv \"$0.tmp\" \"$0.out\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // Waits for the program's output file and returns its arguments without the leading program
    // name. An empty list therefore means that it ran without arguments, while "(not run)" means
    // that no file appeared.
    auto ranWith = [&](const QString& name) -> QStringList {
        QFile out(bin + "/" + name + ".out");
        for (int i = 0; i < 200 && !out.exists(); ++i)
            TestEnvironment::processEvents(10);
        if (!out.open(QIODevice::ReadOnly))
            return { "(not run)" };
        QStringList lines = QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts);
        // Removing the file makes the next call wait for a new run instead of reading this one's
        // result.
        out.remove();
        if (lines.isEmpty())
            return { "(no output)" };
        lines.removeFirst();
        return lines;
    };

    SystemLog::ScopedCapture log;
    const QUrl microphone(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
    const QUrl screen(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"));
    const QUrl keyboard(QStringLiteral("x-apple.systempreferences:com.apple.Keyboard-Settings.extension"));
    {
        // PATH is replaced, not extended, so settings programs installed on the machine are not
        // found and only those added by install count.
        EnvironmentOverride path({ { "PATH", QFile::encodeName(bin) }, { "XDG_CURRENT_DESKTOP", "KDE" } });
        EXPECT_FALSE(Session::settingsCommand(screen));
        EXPECT_FALSE(Session::openSystemSettings(screen));
        // Both calls above find nothing, yet one line is expected: only one of them logs.
        EXPECT_EQ(permissionLines(log).filter("nothing to open for " + screen.toString()).size(), 1);

        // The desktop is still KDE, so this also shows the fallback to another desktop's program
        // when its own is absent.
        install("gnome-control-center");
        ASSERT_TRUE(Session::openSystemSettings(microphone));
        EXPECT_EQ(ranWith("gnome-control-center"), QStringList { "sound" });
        ASSERT_TRUE(Session::openSystemSettings(screen));
        EXPECT_EQ(ranWith("gnome-control-center"), QStringList {});
        ASSERT_TRUE(Session::openSystemSettings(keyboard));
        EXPECT_EQ(ranWith("gnome-control-center"), QStringList { "keyboard" });

        // The current desktop's own program comes first.
        install("systemsettings");
        ASSERT_TRUE(Session::openSystemSettings(microphone));
        EXPECT_EQ(ranWith("systemsettings"), QStringList { "kcm_pulseaudio" });
        ASSERT_TRUE(Session::openSystemSettings(keyboard));
        EXPECT_EQ(ranWith("systemsettings"), QStringList { "kcm_keys" });

        // The link is data: whatever it holds picks among fixed arguments and never reaches a shell.
        const QUrl hostile(QStringLiteral("x-apple.systempreferences:x?Privacy_Microphone;touch%20") + bin + "/owned");
        ASSERT_TRUE(Session::openSystemSettings(hostile));
        // The longer query does not count as Privacy_Microphone, so the program starts without
        // kcm_pulseaudio or any other argument.
        EXPECT_EQ(ranWith("systemsettings"), QStringList {});
        EXPECT_FALSE(QFile::exists(bin + "/owned"));
    }
}
