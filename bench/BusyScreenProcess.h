#pragma once

// The desktops the capture benchmarks put on screen (bench/helper/BusyScreen.cpp), shared so that their numbers
// speak of the same pixels.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace BenchScreens {

/// One of the helper's desktops on screen for the life of this object: the busy one (no scene), "text" or "photo".
/// The busy one is not started when whoever runs the benchmark already put it there (VANTORELLE_BUSY_SCREEN=shown).
class BusyScreen {
public:
    explicit BusyScreen(const QString& scene = QString())
    {
        if (scene.isEmpty() && qEnvironmentVariable("VANTORELLE_BUSY_SCREEN") == QLatin1String("shown")) {
            ready = true;
            return;
        }
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        m_process.start(QStringLiteral(BUSY_SCREEN), scene.isEmpty() ? QStringList() : QStringList { scene });
        ready = m_process.waitForReadyRead(20000) && m_process.readLine().trimmed() == "ready";
    }
    ~BusyScreen()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    BusyScreen(const BusyScreen&) = delete;
    BusyScreen& operator=(const BusyScreen&) = delete;

    /// True when the desktop is up; otherwise `state` is marked skipped with the reason.
    bool showFor(benchmark::State& state)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            state.SkipWithError("needs the X server of the test session");
            return false;
        }
        if (!ready) {
            state.SkipWithError("the busy desktop did not come up");
            return false;
        }
        QCoreApplication::processEvents();
        return true;
    }

    bool ready = false;

private:
    QProcess m_process;
};

} // namespace BenchScreens
