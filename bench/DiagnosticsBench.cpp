#include "App/Common/DiagnosticsModel.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Every log line opens, appends to and closes the file: this keeps an eye on what that costs.
static void BM_DiagnosticsLogLine(benchmark::State& state)
{
    QTemporaryDir dir;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel model(pasteboard, [&]() { return dir.path(); });
    const QString message = QStringLiteral("Capture: area 1920x1080 saved in 12.3 ms");
    for (auto _ : state)
        model.log(message);
}
BENCHMARK(BM_DiagnosticsLogLine);
