#pragma once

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

/// Spins the event loop for `ms` milliseconds. Never before an assertion that something happened: wait for it with
/// waitUntil. Only for letting a moment pass before checking that something did not happen.
void processEvents(int ms);

/// Turns the event loop until `condition` holds, at most `timeoutMs`; answers whether it holds. The limit is
/// generous on purpose: a test waits for what it needs, however slow the machine, and only a failure waits long.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace TestEnvironment
