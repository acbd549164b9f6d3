/*
 * Gives a test process its own home and XDG folders, and runs helper processes against it without
 * freezing its event loop. Call isolate() before any code reads those environment variables;
 * children started afterwards inherit them. The waits for helpers keep handling events, because a
 * helper may be asking this very process for the clipboard or its accessible tree. Most of them go
 * through waitUntil, so slots and timers of the test can run inside these calls.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <dirent.h>

namespace TestEnvironment {

namespace {

// Holds the folder until the process exits, when the static's destructor removes it with its
// contents. Empty until isolate() has run, hence the null string from root().
std::unique_ptr<QTemporaryDir>& current()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

QString root()
{
    return current() ? current()->path() : QString();
}

// Names as the bytes on disk, so one that isn't valid text survives unchanged. The order is
// whatever readdir gives, and a folder that can't be opened looks like an empty one.
QList<QByteArray> rawEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    return names;
}

void isolate()
{
    // A second call makes the new folder first, then the assignment deletes the previous one, so
    // paths taken from an earlier root() go stale.
    current() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantorelle-test-XXXXXX"));
    const QString base = current()->path();
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& folder : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(folder.folder);
        QDir().mkpath(path);
        qputenv(folder.name, path.toLocal8Bit());
    }
    // The XDG rules want the runtime folder open to its owner alone (0700), which mkpath doesn't
    // ensure.
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Returns empty bytes on a timeout, a crash or a non-zero exit, which a caller can't tell from a
// probe that printed nothing.
QByteArray runClipboardProbe(const QStringList& arguments, int timeoutMs)
{
    QProcess probe;
    probe.setProgram(QStringLiteral(VANTORELLE_CLIPBOARD_PROBE));
    probe.setArguments(arguments);
    probe.start();
    // The probe asks our process for the clipboard: keep our event loop turning while it waits for the answer.
    QDeadlineTimer deadline(timeoutMs);
    while (probe.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        probe.waitForFinished(5);
    }
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return QByteArray();
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QByteArray();
    return probe.readAllStandardOutput();
}

// The caller must keep the returned process: destroying it kills the probe, and the clipboard
// loses its owner. An empty `environment` means this process's own.
std::unique_ptr<QProcess> startClipboardCopy(const QString& text, const QProcessEnvironment& environment)
{
    auto probe = std::make_unique<QProcess>();
    if (!environment.isEmpty())
        probe->setProcessEnvironment(environment);
    probe->start(QStringLiteral(VANTORELLE_CLIPBOARD_PROBE), { QStringLiteral("copy"), text });
    const bool copied = waitUntil([&]() {
        probe->waitForReadyRead(5);
        // Waits for a whole line, so a partly arrived "copied" isn't misread. A probe that exits
        // early also ends the wait, and the comparison with its first line then decides.
        return probe->canReadLine() || probe->state() == QProcess::NotRunning;
    }, 20000) && probe->readLine().trimmed() == "copied";
    if (!copied) {
        probe->kill();
        probe->waitForFinished();
        return nullptr;
    }
    return probe;
}

bool runAccessible(qint64 pid, const QStringList& arguments, QString* output)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"),
        QStringList { QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/support/accessible.py"), QString::number(pid) }
            + arguments);
    // The application may be this process: keep its event loop turning while the script asks it.
    const bool ended = waitUntil([&]() {
        script.waitForFinished(5);
        return script.state() == QProcess::NotRunning;
    }, 60000);
    if (!ended) {
        script.kill();
        script.waitForFinished();
    }
    // Filled in on failure and timeout as well, with errors merged in, so the test can print what
    // went wrong.
    if (output)
        *output = QString::fromUtf8(script.readAll());
    return ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// Runs this same test binary again, limited to `filter`, with accessibility switched on from its
// start.
bool runScreenReaderChild(const QString& filter, int passed, QString* output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTORELLE_SCREEN_READER_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + filter });
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString printed = QString::fromUtf8(child.readAll());
    if (output)
        *output = printed;
    // The exit code isn't enough: GoogleTest also returns 0 when the filter matches nothing or
    // tests are skipped. So the summary must name the expected count, "1 test" for 1 and "3 tests"
    // for 3.
    return ended && child.exitCode() == 0
        && printed.contains(QStringLiteral("[  PASSED  ] %1 test%2").arg(passed).arg(passed == 1 ? "" : "s"));
}

// Checks before it waits, so a condition already true returns at once, even with a timeout of 0.
// The condition runs many times and must bear that; -1 waits without limit.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Between checks the test sleeps in its event loop instead of spinning it: what it waits for is often another
    // process (the app, the X server, a helper), which on a machine of few cores needs the core a spinning loop takes.
    // The tick wakes it for the next check when no event comes.
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Presses again only while `taken` is false, so a press that was received but is slow to show
// isn't repeated, which could undo a toggle. The limit is checked only between rounds of up to 3
// s, with one more round after it expires: 5000 ms can last about 9 s.
bool pressUntil(const std::function<void()>& press, const std::function<bool()>& taken,
    const std::function<bool()>& shown, int timeoutMs)
{
    return waitUntil(
        [&] {
            if (shown())
                return true;
            if (!taken())
                press();
            return waitUntil(shown, 3000);
        },
        timeoutMs);
}

// Uses up the whole of `ms`, since its condition is never true. Where there is something to check
// for, waitUntil returns sooner.
void processEvents(int ms)
{
    // Asleep in the event loop when nothing comes, as in waitUntil.
    waitUntil([] { return false; }, ms);
}

} // namespace TestEnvironment
