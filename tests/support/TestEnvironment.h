#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace TestEnvironment {

/// The temporary folder that HOME and every XDG folder point at for this test run.
QString root();

/// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh folders
/// under a new temporary root (called by every test main; call again for a clean slate).
void isolate();

/// Runs the clipboard probe (a separate X client) with `arguments` and returns its standard output.
/// An empty result when it failed.
QByteArray runClipboardProbe(const QStringList& arguments, int timeoutMs = 10000);

/// Starts the clipboard probe copying `text`, as another program's copy, in `environment` (this process's when empty).
/// Answers the probe once it owns the clipboard (it serves the copy until another program copies), or null. The
/// caller keeps it while the copy is needed.
std::unique_ptr<QProcess> startClipboardCopy(const QString& text, const QProcessEnvironment& environment = {});

/// Works the windows of the application with process id `pid` through the accessibility bus, as a screen reader
/// does (tests/support/accessible.py: dump, press, set-value, set-text, last-child); the application runs with
/// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Answers whether the step was done; `output` gets what the script printed.
bool runAccessible(qint64 pid, const QStringList& arguments, QString* output = nullptr);

/// Runs this test program again as a child whose Qt accessibility bridge is on from its start (only the
/// environment of a new process can ask for that), running the tests `filter` names with
/// VANTORELLE_SCREEN_READER_CHILD set. Answers whether exactly `passed` tests passed and none failed; `output` gets
/// what the child printed.
bool runScreenReaderChild(const QString& filter, int passed, QString* output);

/// Spins the event loop for `ms` milliseconds. Never before an assertion that something happened: wait for it with
/// waitUntil. Only for letting a moment pass before checking that something did not happen.
void processEvents(int ms);

/// The names in `folder` (not "." and ".."), as the system gives them: bytes, whether or not they are UTF-8.
QList<QByteArray> rawEntries(const QByteArray& folder);

/// Turns the event loop until `condition` holds, at most `timeoutMs`; answers whether it holds. The limit is
/// generous on purpose: a test waits for what it needs, however slow the machine, and only a failure waits long.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

/// Presses a shortcut (`press`) until `shown` holds, at most `timeoutMs`. It presses again only while the app has
/// taken none of the presses (`taken`: the app's log line for the shortcut since the first press): the app takes its
/// shortcuts a moment after its tray icon shows, and a second press that reaches it closes what the first one opens,
/// however slowly that comes up.
bool pressUntil(const std::function<void()>& press, const std::function<bool()>& taken,
    const std::function<bool()>& shown, int timeoutMs = 60000);

} // namespace TestEnvironment
