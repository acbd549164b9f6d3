// From the moment a recording starts (Return on the live overlay with no countdown: the whole display) to its first
// frame, through the recording flow as the app builds it, with the engine's recorder on the session's X server and
// sound server (system sound and the session's microphone), at the session's screen size: run it once as it is
// (1920×1080) and once with VANTORELLE_SESSION_SCREEN=3840x2160x24. The floor is the bare libraries' way to a first
// packet at the same size: a connection, one shared-memory grab, the colour conversion and the H.264 encoder opened
// and fed that one picture. Both report the CPU time spent on the way.
#include "BareRecording.h"

#include "App/Common/DiagnosticsModel.h"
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
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <memory>

namespace RecordStartBench {

using Clock = std::chrono::steady_clock;

using BareRecording::cpuSeconds;

// Marks the benchmark as skipped before returning false, so the caller has to return at once and
// leave its loop alone. An empty variable counts as unset; whether a server answers there isn't
// tested.
bool needsSession(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return false;
    }
    return true;
}

/// The user's Return: the overlay ends with the whole display at once, and notes when.
class ReturnOverlay final : public SelectionOverlay {
public:
    // Keeps a reference, so the optional passed in must outlive the overlay.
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
        // Stamped before the displays are looked up, so that lookup counts towards the measured
        // time.
        m_returnedAt = Clock::now();
        // With no display, value(0) yields a default-constructed entry instead of reading past the
        // end of the list.
        co_return Choice::ofDisplay(RecordingChoice::displays().value(0).id);
    }
    void cancel() override { }

private:
    std::optional<Clock::time_point>& m_returnedAt;
};

// Gives its overlays one shared slot for the time of the Return. The benchmark clears the slot
// before a run and reads it afterwards, when the overlay itself may be gone.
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

// Answers the questions with no and counts failures instead of showing them, so a run never blocks
// on a dialog and the benchmark can check the count at the end.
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
    // Declared first and so destroyed last: the defaults, captures and recordings live in this
    // folder while the other members exist.
    QTemporaryDir folder;
    Pasteboard::FakePasteboard pasteboard;
    // The lambda holds this, so the rig has to stay at the address where it was built.
    DiagnosticsModel diagnostics { pasteboard, [this] { return folder.path(); } };
    // Both permissions are granted before the model below is built on the provider.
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
    // Declared last so that it is destroyed first, while the stores, overlays and alerts it was
    // given still exist. A pointer, because it is built in the constructor body, after the
    // preferences are set.
    std::unique_ptr<RecordingCoordinator> coordinator;

    RecordingRig()
    {
        capturePreferences.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Captures")));
        });
        // A countdown would fall between the Return and the first frame and be measured with them.
        // Both sound sources are on, so their start-up is part of the run.
        recordingPreferences.modify([](RecordingPreferences& p) {
            p.countdown = RecordingCountdown::none;
            p.recordsSystemAudio = true;
            p.microphone = MicrophoneChoice { QStringLiteral("vantorelle_microphone"), QStringLiteral("Microphone") };
        });
        RecordingCoordinator::Environment environment { overlays, preview, Workspace::X11Workspace::shared(), alerts };
        environment.windowPicker = [](CaptureOptions) -> QCoro::Task<WindowPicker> { co_return WindowPicker {}; };
        environment.ownProcessID = qint32(QCoreApplication::applicationPid());
        coordinator = std::make_unique<RecordingCoordinator>(microphones, recordingPreferences, capturePreferences,
            permissions, diagnostics,
            RecordingFiles { QUrl::fromLocalFile(folder.filePath(QStringLiteral("Recordings"))), CaptureFileNamer {} },
            std::move(environment));
    }

    // Runs this thread's events until the coordinator is in the given state, for at most 60
    // seconds, and returns whether it got there. It compares the current state between rounds, so
    // a state entered and left within one round goes unseen.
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
    // The flow begins the recording with its first frame, then says it is recording.
    std::optional<Clock::time_point> started;
    double cpu = 0;
    double cpuBefore = 0;
    // Takes the time inside the signal, so the polling in waitFor adds nothing to the result. The
    // check on started keeps the first recording state of a run and ignores later ones.
    QObject::connect(rig.coordinator.get(), &RecordingCoordinator::stateChanged, [&](RecordingCoordinator::State now) {
        if (now == RecordingCoordinator::State::recording && !started) {
            started = Clock::now();
            cpu += cpuSeconds() - cpuBefore;
        }
    });
    int runs = 0;
    for (auto _ : state) {
        // Both stamps are cleared before the toggle; a leftover started would make the handler
        // ignore this run.
        rig.overlays.returnedAt.reset();
        started.reset();
        // The CPU count begins before the toggle, a little earlier than the clock time, which
        // begins at the Return. It therefore includes making the overlay.
        cpuBefore = cpuSeconds();
        rig.coordinator->toggle(QStringLiteral("the bench"));
        if (!rig.waitFor(RecordingCoordinator::State::recording) || !rig.overlays.returnedAt || !started) {
            state.SkipWithError("the recording did not start");
            return;
        }
        ++runs;
        // Manual time leaves out the toggle before the Return and the stop after the first frame.
        // A Return at 2.00 s and a start at 2.18 s give 0.18, reported as 180 ms.
        state.SetIterationTime(std::chrono::duration<double>(*started - *rig.overlays.returnedAt).count());
        // The flow must be idle again before the next toggle, so that it starts a new recording.
        rig.coordinator->stop(QStringLiteral("the bench"));
        if (!rig.waitFor(RecordingCoordinator::State::idle)) {
            state.SkipWithError("the recording did not finish");
            return;
        }
    }
    // The mean over the finished runs: 0.5 s of CPU in 5 runs gives 0.1. The lower bound of 1
    // prevents a division by zero.
    state.counters["cpu_seconds"] = cpu / std::max(1, runs);
    // A failure can be shown while the states still go by as expected, so the count is checked
    // separately and turns the result into an error.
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
        // On the heap so that it can be released while the timer is paused.
        auto bare = std::make_unique<BareRecording::ScreenGrab>();
        bare->grab();
        const int width = bare->width, height = bare->height;
        AVCodecContext* encoder = BareRecording::openEncoder(width, height, 60, 0);
        AVFrame* frame = av_frame_alloc();
        // av_frame_get_buffer sizes the planes from the format, width and height, so these come
        // first.
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        // Source and target have the same size, so this converts colours without scaling.
        SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        // BGR0 is packed in one plane at 4 bytes a pixel: a row 1920 pixels wide takes 7680 bytes.
        // The other planes stay null.
        const uint8_t* source[4] = { bare->pixels, nullptr, nullptr, nullptr };
        const int stride[4] = { width * 4, 0, 0, 0 };
        sws_scale(scaler, source, stride, 0, height, frame->data, frame->linesize);
        frame->pts = 0;
        AVPacket* packet = av_packet_alloc();
        avcodec_send_frame(encoder, frame);
        // The encoder gets one picture and no flush, so it has to return a packet straight away.
        // One that holds the picture back gives a non-zero result, reported as no packet.
        const bool encoded = avcodec_receive_packet(encoder, packet) == 0;
        // Paused here so that reading the CPU time and freeing everything stay out of the measured
        // time.
        state.PauseTiming();
        cpu += cpuSeconds() - before;
        ++runs;
        if (!encoded)
            state.SkipWithError("no packet");
        av_packet_free(&packet);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        bare.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_seconds"] = cpu / std::max(1, runs);
}
BENCHMARK(BM_RecordingReturnToFirstFrameFloor)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace RecordStartBench
