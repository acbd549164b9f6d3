#pragma once

#include <QString>
#include <QTemporaryDir>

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

/// Spins the event loop for `ms` milliseconds (for X round trips in x11 tests; never for timing asserts).
void processEvents(int ms);

} // namespace TestEnvironment
