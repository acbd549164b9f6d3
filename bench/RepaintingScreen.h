#pragma once

// The screen the recording benchmarks record: bench/helper/RepaintScreen.cpp repaints it whole 60 times a second.

#include <QProcess>

#include <benchmark/benchmark.h>

namespace BenchScreens {

/// The repainting screen, up for the life of the object.
class RepaintingScreen {
public:
    bool show(benchmark::State& state)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            state.SkipWithError("needs the X session (scripts/bench.sh)");
            return false;
        }
        m_process.start(QStringLiteral(REPAINT_SCREEN), {});
        if (!m_process.waitForReadyRead(20000) || m_process.readLine().trimmed() != "ready") {
            state.SkipWithError("the repainting screen did not come up");
            return false;
        }
        return true;
    }
    ~RepaintingScreen()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

} // namespace BenchScreens
