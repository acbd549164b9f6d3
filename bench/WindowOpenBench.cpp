// From the request to the first frame on screen of the windows the user opens and waits for: the editor from a
// card's Edit (a 1920×1080 capture) and the settings window from the menu, each against an empty window of the
// same size shown and painted. Every opening in one process (each window warmed up first, as the app does once it
// has settled after launch), and the first opening after launch on its own: one opening in each of several fresh
// processes of this executable, against an empty window shown first in fresh processes as well (a client's first
// window costs the window manager and the X server more than its later ones, whoever shows it).
#include "App/Editor/EditorCoordinator.h"
#include "BenchDocuments.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AreaServices.h"
#include "FirstFrame.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "PostCaptureKit/PreviewContent.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int windowBenchOpenings = 10;

bool windowBenchOnX11(benchmark::State& state)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    state.SkipWithError("needs the X server and window manager of the test session");
    return false;
}

/// Runs `open` (which answers the window it opened, or null to look for a new one) `windowBenchOpenings` times,
/// closing the window after each frame; answers false after marking `state` when a window never painted.
bool windowBenchOpenAndClose(benchmark::State& state, const std::function<QWidget*()>& open, QSize& size)
{
    BenchFirstFrame::letWindowManagerFrameAWindow();
    for (auto _ : state) {
        QWidget* target = nullptr;
        const auto result = BenchFirstFrame::measure([&] { target = open(); }, nullptr);
        if (!result) {
            state.SkipWithError("the window never painted");
            return false;
        }
        state.SetIterationTime(result->first);
        QWidget* window = target ? target : result->second;
        size = window->size();
        window->close();
        if (!BenchFirstFrame::waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w == window && w->isVisible())
                        return false;
                return true;
            })) {
            state.SkipWithError("the window did not close");
            return false;
        }
    }
    return true;
}

// Filled in by the window's own benchmark, which runs first: its floor is an empty window of that size.
QSize windowBenchEditorSize { 1200, 800 };
QSize windowBenchSettingsSize { 760, 560 };

void BM_OpenEditorWindow(benchmark::State& state)
{
    if (!windowBenchOnX11(state))
        return;
    QTemporaryDir folder;
    EditorCoordinator editors(std::make_shared<DocumentLibrary>(folder.path() + QStringLiteral("/Documents")));
    // As in the app: the first capture warms the editor up while its area is selected; the user opens one later.
    editors.prewarm(Async::Duration(0));
    if (!BenchFirstFrame::waitUntil([&] { return editors.isPrewarmed(); })) {
        state.SkipWithError("the editor warm-up never ran");
        return;
    }
    PreviewContent capture;
    // A 1920×1080 part of a busy desktop.
    capture.image = BenchDocuments::retinaCapture().copy(0, 0, 1920, 1080);
    capture.scale = 1;
    windowBenchOpenAndClose(state, [&]() -> QWidget* {
        auto editing = editors.edit(capture);
        benchmark::DoNotOptimize(editing);
        return nullptr;
    }, windowBenchEditorSize);
}
BENCHMARK(BM_OpenEditorWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(windowBenchOpenings);

void BM_OpenEditorWindowFloor(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::floor(state, windowBenchEditorSize);
}
BENCHMARK(BM_OpenEditorWindowFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(windowBenchOpenings);

void BM_OpenSettingsWindow(benchmark::State& state)
{
    if (!windowBenchOnX11(state))
        return;
    QTemporaryDir folder;
    Defaults::UserDefaults defaults(folder.path(), QStringLiteral("com.zelvix.vantorelle"));
    Defaults::UserDefaults windowState(folder.path(), QStringLiteral("com.zelvix.vantorelle.windowstate"));
    AppPlatform platform = AppPlatform::system();
    platform.defaults = &defaults;
    AppEnvironment environment(std::move(platform));
    // Warmed up as the app does once it has settled after launch.
    SettingsView::warmUp(AreaServices::settings(environment), windowState);
    // Made as the app makes it: on the menu's request, deleted when closed.
    windowBenchOpenAndClose(state, [&]() -> QWidget* {
        auto* view = new SettingsView(AreaServices::settings(environment), windowState);
        view->setWindowFlag(Qt::Window);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->show();
        view->raise();
        view->activateWindow();
        return view;
    }, windowBenchSettingsSize);
}
BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(windowBenchOpenings);

void BM_OpenSettingsWindowFloor(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::floor(state, windowBenchSettingsSize);
}
BENCHMARK(BM_OpenSettingsWindowFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(windowBenchOpenings);

// The first openings after launch, each in a fresh process; the benchmarks named "...Once" run only in those.
constexpr int windowBenchLaunches = 5;

bool windowBenchInFreshProcess(benchmark::State& state)
{
    if (BenchFirstFrame::isFreshProcess())
        return true;
    state.SkipWithError("runs only in the fresh processes of the benchmarks after launch");
    return false;
}

void BM_OpenEditorWindowOnce(benchmark::State& state)
{
    if (!windowBenchInFreshProcess(state))
        return;
    BM_OpenEditorWindow(state);
    BenchFirstFrame::countWindowSize(state, windowBenchEditorSize);
}
BENCHMARK(BM_OpenEditorWindowOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenSettingsWindowOnce(benchmark::State& state)
{
    if (!windowBenchInFreshProcess(state))
        return;
    BM_OpenSettingsWindow(state);
    BenchFirstFrame::countWindowSize(state, windowBenchSettingsSize);
}
BENCHMARK(BM_OpenSettingsWindowOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// An empty window of the size `VANTORELLE_BENCH_WINDOW` asks for, the first window of its process (after another
// client's window was framed, as before the app's windows).
void BM_EmptyWindowOnce(benchmark::State& state)
{
    if (!windowBenchOnX11(state) || !windowBenchInFreshProcess(state))
        return;
    BenchFirstFrame::letWindowManagerFrameAWindow();
    BenchFirstFrame::floor(state, BenchFirstFrame::windowSizeAskedFor({ 400, 300 }));
}
BENCHMARK(BM_EmptyWindowOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenEditorWindowAfterLaunch(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::inFreshProcesses(state, QStringLiteral("BM_OpenEditorWindowOnce"), {}, &windowBenchEditorSize);
}
BENCHMARK(BM_OpenEditorWindowAfterLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(windowBenchLaunches);

void BM_OpenEditorWindowAfterLaunchFloor(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::emptyWindowsInFreshProcesses(state, windowBenchEditorSize);
}
BENCHMARK(BM_OpenEditorWindowAfterLaunchFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(windowBenchLaunches);

void BM_OpenSettingsWindowAfterLaunch(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::inFreshProcesses(
            state, QStringLiteral("BM_OpenSettingsWindowOnce"), {}, &windowBenchSettingsSize);
}
BENCHMARK(BM_OpenSettingsWindowAfterLaunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(windowBenchLaunches);

void BM_OpenSettingsWindowAfterLaunchFloor(benchmark::State& state)
{
    if (windowBenchOnX11(state))
        BenchFirstFrame::emptyWindowsInFreshProcesses(state, windowBenchSettingsSize);
}
BENCHMARK(BM_OpenSettingsWindowAfterLaunchFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(windowBenchLaunches);

} // namespace
