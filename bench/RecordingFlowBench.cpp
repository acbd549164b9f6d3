// The recording flow as the app builds it, with the engine's recorder on the session's X server and sound server
// (system sound and the session's microphone), at the session's screen size: run it as it is (1920×1080) and with
// VANTORELLE_SESSION_SCREEN=3840x2160x24.
//
// From the moment a recording starts (Return on the live overlay with no countdown: the whole display) to its
// first frame, beside VANTORELLE_BENCH_CPU_LOAD busy processes when given (the goal: half a second at 4K with as
// many as the machine has cores). The floor is the bare libraries' way to a first packet at the same size: a
// connection, one shared-memory grab, the colour conversion and the H.264 encoder opened and fed that one picture.
// Both report the CPU time spent on the way.
//
// The memory of repeated recordings of a screen repainted whole: the resident memory when idle before the first
// and after each (all of it, and the part that is no file's: the libraries' code the first recording reads in
// stays, once), and the peak during one, beside the peak of the bare grab, conversion and encoding loop at the same
// size and rate (what that loop adds to its process's memory). And the memory of the idle flow while the screen
// keeps changing, before its first recording and for ten minutes after a few (VANTORELLE_SOAK_SECONDS shortens
// the watch).
#include "BareRecording.h"
#include "RepaintingScreen.h"

#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenPicking.h"
#include "App/Common/ScreenActivity.h"
#include "App/Recording/RecordingAlerts.h"
#include "App/Recording/RecordingChoice.h"
#include "App/Recording/RecordingCoordinator.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecordingKit/MicrophoneList.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace RecordingFlowBench {

using Clock = std::chrono::steady_clock;

using BareRecording::cpuSeconds;

bool needsSession(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return false;
    }
    return true;
}

/// A CPU load beside the benchmark: VANTORELLE_BENCH_CPU_LOAD busy processes (none without it), each spinning
/// until the object goes. A load of the machine's core count is what a start must hold out against.
class CpuLoad {
public:
    CpuLoad()
    {
        const int count = qEnvironmentVariableIntValue("VANTORELLE_BENCH_CPU_LOAD");
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
            if (process->waitForStarted())
                m_processes.push_back(std::move(process));
        }
    }
    ~CpuLoad()
    {
        for (const auto& process : m_processes) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    int count() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

/// The user's Return: the overlay ends with the whole display at once, and notes when.
class ReturnOverlay final : public SelectionOverlay {
public:
    explicit ReturnOverlay(std::optional<Clock::time_point>& returnedAt)
        : m_returnedAt(returnedAt)
    {
    }
    void setOnFirstFrame(std::function<void(Async::Instant)>) override { }
    void setKeepsFocusAfterAreaSelection(bool) override { }
    std::optional<Workspace::RunningApplication> previousApp() const override { return std::nullopt; }
    std::optional<EndReason> endReason() const override { return EndReason::selected; }
    void show(const DisplayCapture&) override { }
    void activate(std::optional<WindowPicker>) override { }
    QCoro::Task<std::optional<Choice>> result() override
    {
        m_returnedAt = Clock::now();
        co_return Choice::ofDisplay(RecordingChoice::displays().value(0).id);
    }
    void cancel() override { }

private:
    std::optional<Clock::time_point>& m_returnedAt;
};

class ReturnOverlays final : public AreaSelecting {
public:
    std::optional<Clock::time_point> returnedAt;
    std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode, const QString&,
        const std::optional<QString>&, QPointF) override
    {
        return std::make_unique<ReturnOverlay>(returnedAt);
    }
    void prewarmPanels() override { }
};

/// The session's screens, no pickable windows, and the permission already granted.
class SessionScreens final : public ScreenPicking {
public:
    std::optional<QPointF> pointerLocation() override { return std::nullopt; }
    QList<RecordingTarget::Display> displays() override { return RecordingChoice::displays(); }
    QCoro::Task<WindowPicker> windowPicker(CaptureOptions) override { co_return WindowPicker {}; }
    QCoro::Task<> requestScreenPermission() override { co_return; }
};

class CountingAlerts final : public RecordingAlerts {
public:
    int shown = 0;
    QCoro::Task<bool> askDiscardOrRestart(bool) override { co_return false; }
    QCoro::Task<bool> showMicrophoneAlert() override { co_return false; }
    QCoro::Task<> showFailure(QString) override
    {
        ++shown;
        co_return;
    }
};

/// The recording flow of the app on the real engine, the session's displays and its sound server.
struct RecordingRig {
    QTemporaryDir folder;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard, [this] { return folder.path(); } };
    std::shared_ptr<FakePermissionProvider> provider = [] {
        auto provider = std::make_shared<FakePermissionProvider>();
        provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        provider->setStatus(Permission::microphone, PermissionStatus::granted);
        return provider;
    }();
    PermissionsModel permissions { provider };
    Defaults::UserDefaults defaults { folder.path(), QStringLiteral("bench") };
    CapturePreferencesStore capturePreferences { defaults };
    RecordingPreferencesStore recordingPreferences { defaults };
    MicrophoneList microphones { std::make_shared<Audio::PulseAudioDevices>() };
    ReturnOverlays overlays;
    NullPreviewPresenter preview;
    CountingAlerts alerts;
    SessionScreens screens;
    EngineRecorders recorders;
    ScreenActivity activity;
    std::unique_ptr<RecordingCoordinator> coordinator;

    RecordingRig()
    {
        capturePreferences.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Captures")));
        });
        recordingPreferences.modify([](RecordingPreferences& p) {
            p.countdown = RecordingCountdown::none;
            p.recordsSystemAudio = true;
            p.microphone = MicrophoneChoice { QStringLiteral("vantorelle_microphone"), QStringLiteral("Microphone") };
        });
        RecordingCoordinator::Environment environment {
            overlays, preview, Workspace::X11Workspace::shared(), alerts, screens, recorders };
        environment.ownProcessID = qint32(QCoreApplication::applicationPid());
        coordinator = std::make_unique<RecordingCoordinator>(microphones, recordingPreferences, capturePreferences,
            permissions, diagnostics, activity,
            RecordingFiles { QUrl::fromLocalFile(folder.filePath(QStringLiteral("Recordings"))), CaptureFileNamer {} },
            std::move(environment));
    }

    bool waitFor(RecordingCoordinator::State state)
    {
        QDeadlineTimer deadline(60000);
        while (coordinator->state() != state && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return coordinator->state() == state;
    }
};

void BM_RecordingReturnToFirstFrame(benchmark::State& state)
{
    if (!needsSession(state))
        return;
    RecordingRig rig;
    const CpuLoad load;
    // The flow begins the recording with its first frame, then says it is recording.
    std::optional<Clock::time_point> started;
    double cpu = 0;
    double cpuBefore = 0;
    QObject::connect(rig.coordinator.get(), &RecordingCoordinator::stateChanged, [&](RecordingCoordinator::State now) {
        if (now == RecordingCoordinator::State::recording && !started) {
            started = Clock::now();
            cpu += cpuSeconds() - cpuBefore;
        }
    });
    int runs = 0;
    for (auto _ : state) {
        rig.overlays.returnedAt.reset();
        started.reset();
        cpuBefore = cpuSeconds();
        rig.coordinator->toggle(QStringLiteral("the bench"));
        if (!rig.waitFor(RecordingCoordinator::State::recording) || !rig.overlays.returnedAt || !started) {
            state.SkipWithError("the recording did not start");
            return;
        }
        ++runs;
        state.SetIterationTime(std::chrono::duration<double>(*started - *rig.overlays.returnedAt).count());
        rig.coordinator->stop(QStringLiteral("the bench"));
        if (!rig.waitFor(RecordingCoordinator::State::idle)) {
            state.SkipWithError("the recording did not finish");
            return;
        }
    }
    state.counters["cpu_seconds"] = cpu / std::max(1, runs);
    state.counters["cpu_load_processes"] = load.count();
    if (rig.alerts.shown > 0)
        state.SkipWithError("a recording step failed");
}
BENCHMARK(BM_RecordingReturnToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RecordingReturnToFirstFrameFloor(benchmark::State& state)
{
    if (!needsSession(state))
        return;
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        auto bare = std::make_unique<BareRecording::ScreenGrab>();
        bare->grab();
        auto encoding = std::make_unique<BareRecording::Encoding>(bare->width, bare->height, 60, 0);
        const bool encoded = encoding->encode(bare->pixels, 0) > 0;
        state.PauseTiming();
        cpu += cpuSeconds() - before;
        ++runs;
        if (!encoded)
            state.SkipWithError("no packet");
        encoding.reset();
        bare.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_seconds"] = cpu / std::max(1, runs);
}
BENCHMARK(BM_RecordingReturnToFirstFrameFloor)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

/// Starts the peak (VmHWM) afresh from the memory resident now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// Runs the event loop for `ms`, as the app's does while the user looks on.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int memoryRecordings = 4;
constexpr int memoryRecordingMs = 5000;

void BM_RecordingMemoryOfRepeatedRecordings(benchmark::State& state)
{
    if (!needsSession(state))
        return;
    BenchScreens::RepaintingScreen screen;
    if (!screen.show(state))
        return;
    RecordingRig rig;
    idle(1000);
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS");
        state.counters["idle_before_anon_mb"] = statusMegabytes("RssAnon");
        double peak = 0;
        double after = before;
        for (int k = 0; k < memoryRecordings; ++k) {
            resetPeak();
            rig.coordinator->toggle(QStringLiteral("the bench"));
            if (!rig.waitFor(RecordingCoordinator::State::recording)) {
                state.SkipWithError("the recording did not start");
                return;
            }
            idle(memoryRecordingMs);
            rig.coordinator->stop(QStringLiteral("the bench"));
            if (!rig.waitFor(RecordingCoordinator::State::idle)) {
                state.SkipWithError("the recording did not finish");
                return;
            }
            peak = std::max(peak, statusMegabytes("VmHWM"));
            // The card's picture is read after the flow is idle again.
            idle(1000);
            after = statusMegabytes("VmRSS");
            state.counters["idle_after_" + std::to_string(k + 1) + "_mb"] = after;
            state.counters["idle_after_" + std::to_string(k + 1) + "_anon_mb"] = statusMegabytes("RssAnon");
        }
        state.counters["idle_before_mb"] = before;
        state.counters["idle_growth_mb"] = after - before;
        state.counters["peak_mb"] = peak;
        state.counters["peak_over_idle_mb"] = peak - before;
    }
    if (rig.alerts.shown > 0)
        state.SkipWithError("a recording step failed");
}
BENCHMARK(BM_RecordingMemoryOfRepeatedRecordings)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// The seconds the idle app is watched for after its recordings: ten minutes unless VANTORELLE_SOAK_SECONDS says.
int soakSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VANTORELLE_SOAK_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 600;
}

/// A tray app runs for weeks: the memory of the idle app while the screen keeps changing, before its first
/// recording and then, after a few recordings, over ten minutes of a changing screen (the repainting screen). The
/// anonymous memory (what no file backs) is read every ten seconds; the goal is that it stays within 10 MB of what
/// it was before the first recording.
void BM_RecordingIdleMemoryWhileTheScreenChanges(benchmark::State& state)
{
    if (!needsSession(state))
        return;
    BenchScreens::RepaintingScreen screen;
    if (!screen.show(state))
        return;
    RecordingRig rig;
    for (auto _ : state) {
        // The flow's code and libraries laid out once, as an app that recorded before would have them.
        idle(10000);
        const double before = statusMegabytes("RssAnon");
        for (int k = 0; k < 3; ++k) {
            rig.coordinator->toggle(QStringLiteral("the bench"));
            if (!rig.waitFor(RecordingCoordinator::State::recording)) {
                state.SkipWithError("the recording did not start");
                return;
            }
            idle(memoryRecordingMs);
            rig.coordinator->stop(QStringLiteral("the bench"));
            if (!rig.waitFor(RecordingCoordinator::State::idle)) {
                state.SkipWithError("the recording did not finish");
                return;
            }
        }
        const double afterRecordings = statusMegabytes("RssAnon");
        double most = afterRecordings;
        double last = afterRecordings;
        const int seconds = soakSeconds();
        for (int elapsed = 0; elapsed < seconds; elapsed += 10) {
            idle(10000);
            last = statusMegabytes("RssAnon");
            most = std::max(most, last);
            std::fprintf(stderr, "idle memory: %d s after the recordings, %.1f MB anonymous (%.1f MB before them)\n",
                elapsed + 10, last, before);
        }
        state.counters["idle_before_anon_mb"] = before;
        state.counters["idle_after_recordings_anon_mb"] = afterRecordings;
        state.counters["idle_end_anon_mb"] = last;
        state.counters["idle_most_anon_mb"] = most;
        state.counters["idle_growth_mb"] = most - before;
    }
    if (rig.alerts.shown > 0)
        state.SkipWithError("a recording step failed");
}
BENCHMARK(BM_RecordingIdleMemoryWhileTheScreenChanges)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RecordingMemoryFloor(benchmark::State& state)
{
    if (!needsSession(state))
        return;
    BenchScreens::RepaintingScreen screen;
    if (!screen.show(state))
        return;
    constexpr int frameRate = 60;
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS");
        resetPeak();
        {
            BareRecording::ScreenGrab bare;
            BareRecording::Encoding encoding(bare.width, bare.height, frameRate, 0);
            const auto start = Clock::now();
            for (int64_t k = 0; k < int64_t(memoryRecordingMs) * frameRate / 1000; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / frameRate));
                bare.grab();
                encoding.encode(bare.pixels, k * 90000 / frameRate);
            }
        }
        state.counters["peak_over_idle_mb"] = statusMegabytes("VmHWM") - before;
    }
}
BENCHMARK(BM_RecordingMemoryFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace RecordingFlowBench
