// Against real PulseAudio servers: the test session's own (sinks vantorelle_speakers and vantorelle_voice, the
// latter's monitor remapped as the source vantorelle_microphone) and private ones these tests start and stop.
#include "Platform/Audio/PulseAudioDevices.h"
#include "RecordingKit/MicrophoneList.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using Audio::CaptureDevice;
using Audio::PulseAudioDevices;

namespace {

// The ids keep the order of the device list, so comparisons against them check the order too.
QStringList ids(const PulseAudioDevices& devices)
{
    QStringList result;
    for (const CaptureDevice& device : devices.microphones())
        result.append(device.uniqueID);
    return result;
}

/// pactl against the session's server; the module index for load-module.
QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    // Trimmed because the index is passed back as an argument to unload-module, where the trailing
    // newline doesn't belong.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// A PulseAudio server of this test's own, on a private socket, with one null source "own_microphone".
class OwnServer {
public:
    explicit OwnServer(const QString& folder)
        : m_folder(folder)
    {
        // Home, runtime and pulse folders of its own keep this server's files apart from those of
        // the session's server.
        QDir().mkpath(folder + "/home");
        QDir().mkpath(folder + "/runtime");
        QDir().mkpath(folder + "/pulse");
    }
    ~OwnServer() { stop(); }

    // The address depends on the folder alone, so a restarted server is found where the old one
    // was.
    QString address() const { return "unix:" + m_folder + "/native"; }
    std::string log() const
    {
        QFile file(m_folder + "/pulse.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    void start()
    {
        // Starts from the session's environment and then replaces or removes what would lead the
        // child to the session's server.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_folder + "/home");
        environment.insert("XDG_RUNTIME_DIR", m_folder + "/runtime");
        environment.insert("PULSE_RUNTIME_PATH", m_folder + "/pulse");
        environment.remove("PULSE_SERVER");
        // The session's server holds the sound server's name on the session bus; this one stays off the bus.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the output of every start, so log() still shows the first run after a
        // restart.
        m_process.setStandardOutputFile(m_folder + "/pulse.log", QIODevice::Append);
        // With -n no default script is loaded, only the two modules named here. Staying in the
        // foreground keeps the server a direct child that stop() can kill, and the idle time of -1
        // keeps it up without clients. Anonymous access spares the client a cookie from this
        // server's private home.
        m_process.start("pulseaudio",
            { "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                "--log-target=stderr", "-L", "module-native-protocol-unix socket=" + m_folder + "/native auth-anonymous=1",
                "-L", "module-null-source source_name=own_microphone description=Own" });
        // Tells only that the process was launched, not that its socket answers yet, so callers
        // still wait for the device to appear.
        ASSERT_TRUE(m_process.waitForStarted());
    }

    void stop()
    {
        // Makes a second call harmless, as when the destructor follows an explicit stop().
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Killed, not asked to quit: clients lose the connection without an orderly goodbye.
        // Waiting for the end keeps a following start() from meeting the old process.
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QString m_folder;
    QProcess m_process;
};

} // namespace

TEST(PulseAudioDevices, TheSessionsMicrophoneIsListedAndNoMonitorIs)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    MicrophoneList list(devices);
    // The list fills only once the server has answered, so the checks wait for it first.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !list.microphones().isEmpty(); })) << "no answer from the sound server";
    EXPECT_EQ(list.microphones(), (QList<MicrophoneList::Microphone> { { "vantorelle_microphone", "Microphone" } }));
    EXPECT_TRUE(list.isConnected("vantorelle_microphone"));
    // This source does exist on the server; it is refused because it is an output's monitor.
    EXPECT_FALSE(list.isConnected("vantorelle_voice.monitor"));
    EXPECT_FALSE(list.isConnected("no_such_source"));
    EXPECT_FALSE(list.isConnected(""));
}

TEST(PulseAudioDevices, ASourceComingAndGoingIsOneChangeEachAndAnOutputIsNone)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    MicrophoneList list(devices);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return list.contains("vantorelle_microphone"); }));
    // The spy starts after the first list has arrived, so filling the list is not counted as a
    // change.
    QSignalSpy changes(&list, &MicrophoneList::microphonesChanged);

    // An output brings its monitor source: no microphone, so nothing to report. The source loaded after it shows
    // when the output's events have been handled.
    const QString sink = pactl({ "load-module", "module-null-sink", "sink_name=vantorelle_test_output" });
    const QString source = pactl(
        { "load-module", "module-null-source", "source_name=vantorelle_test_source", "description=\"<b>Desk</b> & Mic\"" });
    // Covers an ASSERT that leaves the test early. It calls pactl directly and ignores the exit
    // code, since a module may already be unloaded by then.
    auto unload = qScopeGuard([&]() {
        QProcess::execute("pactl", { "unload-module", source });
        QProcess::execute("pactl", { "unload-module", sink });
    });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return list.contains("vantorelle_test_source"); }));
    // Two modules were loaded but only one change is counted, the microphone's.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(ids(*devices), (QStringList { "vantorelle_microphone", "vantorelle_test_source" }));
    // Markup is a name like any other.
    EXPECT_EQ(list.microphones().last().name, "<b>Desk</b> & Mic");
    EXPECT_TRUE(list.isConnected("vantorelle_test_source"));

    pactl({ "unload-module", source });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !list.contains("vantorelle_test_source"); }));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(list.isConnected("vantorelle_test_source"));

    pactl({ "unload-module", sink });
    // The marker plays the same part for the sink's removal: once it is listed, the earlier event
    // has been handled. The count goes from 2 to 3 for the marker alone.
    const QString marker = pactl({ "load-module", "module-null-source", "source_name=vantorelle_test_marker" });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return list.contains("vantorelle_test_marker"); }));
    EXPECT_EQ(changes.count(), 3);
    pactl({ "unload-module", marker });
    // Everything has been unloaded by now, so the guard has nothing left to do.
    unload.dismiss();
}

TEST(PulseAudioDevices, NamesAreKeptAsPlainTextWhateverTheirBytes)
{
    // The byte 0xFF can't occur in UTF-8, so it becomes U+FFFD while the text around it stays. A
    // missing or an empty description falls back to the source's id.
    EXPECT_EQ(PulseAudioDevices::deviceFrom("bad", "Mic \xff<i>"), (CaptureDevice { "bad", QStringLiteral(u"Mic \uFFFD<i>") }));
    EXPECT_EQ(PulseAudioDevices::deviceFrom("plain", nullptr), (CaptureDevice { "plain", "plain" }));
    EXPECT_EQ(PulseAudioDevices::deviceFrom("empty", ""), (CaptureDevice { "empty", "empty" }));
}

TEST(PulseAudioDevices, NoServerOrASilentOneGivesNoMicrophonesAndNoHang)
{
    {
        // The session's own server, as the app finds it, pointing nowhere.
        const QByteArray session = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + TestEnvironment::root().toUtf8() + "/no-server-here");
        // Declared before the devices object, so it is destroyed after it: the variable comes back
        // only when that object is gone.
        auto restore = qScopeGuard([&]() { qputenv("PULSE_SERVER", session); });
        PulseAudioDevices nowhere({}, std::chrono::milliseconds(300));
        TestEnvironment::processEvents(200);
        EXPECT_TRUE(nowhere.microphones().isEmpty());
        EXPECT_FALSE(nowhere.isConnected("vantorelle_microphone"));
    }

    // A socket that accepts and then never says a word: the fresh question gives up at its time-out.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(TestEnvironment::root() + "/silent"));
    // Accepting the connections and keeping them open makes the server look alive, so only the 300
    // ms limit can end the question.
    QList<QLocalSocket*> held;
    QObject::connect(&silent, &QLocalServer::newConnection, [&]() {
        while (silent.hasPendingConnections())
            held.append(silent.nextPendingConnection());
    });
    PulseAudioDevices quiet("unix:" + TestEnvironment::root() + "/silent", std::chrono::milliseconds(300));
    EXPECT_FALSE(quiet.isConnected("vantorelle_microphone"));
    EXPECT_TRUE(quiet.microphones().isEmpty());
}

TEST(PulseAudioDevices, ALostServerEmptiesTheListUntilItIsBack)
{
    // Declared before the devices, so the server outlives the client that talks to it.
    OwnServer server(TestEnvironment::root() + "/own");
    server.start();
    PulseAudioDevices devices(server.address());
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return ids(devices) == QStringList { "own_microphone" }; })) << server.log();

    server.stop();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return devices.microphones().isEmpty(); }));
    EXPECT_FALSE(devices.isConnected("own_microphone"));

    // The same devices object has to find the new server by itself; nothing here tells it to
    // connect again.
    server.start();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return ids(devices) == QStringList { "own_microphone" }; })) << server.log();
    EXPECT_TRUE(devices.isConnected("own_microphone"));
}
