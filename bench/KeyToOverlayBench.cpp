// From a key press on the keyboard (synthesized through XTEST from a connection of its own, as a user's press
// arrives) to the area overlay's first frame on screen, through the real key grab, capture coordinator, display
// grab and overlay. Its floor, in the same run: a bare client that grabs the same key, reads the display's image,
// maps an override-redirect window and paints that image into it. Later presses are measured in this process; the
// first press after launch in fresh processes of this same executable, one press each.
#include "App/Capture/CaptureCoordinator.h"
#include "App/Common/ScreenActivity.h"
#include "App/Capture/TextCapture.h"
#include "App/Common/AlertPresenter.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/TrimOpening.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Settings/SettingsTexts.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "FirstFrame.h"
#include "OverlayKit/AreaSelectionOverlay.h"
#include "PinKit/Pinning.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Input/X11KeyGrabber.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/X11Connection.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// F8 alone: free in the test session, and the key the bench's own grab and its floor's grab both take.
constexpr int keyBenchMacKeyCode = 0x64;
constexpr xcb_keysym_t keyBenchKeysym = XK_F8;

bool keyBenchOnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool keyBenchWait(const std::function<bool()>& condition, int milliseconds = 10'000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

/// Presses and releases one key through XTEST, as a keyboard would.
class KeyBenchKeyboard {
public:
    KeyBenchKeyboard()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto reply = X11::reply(m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)),
            xcb_get_keyboard_mapping_reply);
        if (!reply)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        for (int i = 0; i < count * reply->keysyms_per_keycode && !keycode; ++i)
            if (syms[i] == keyBenchKeysym)
                keycode = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        // The extension is looked up now rather than by the first tap, a round trip the press it times never has.
        (void)xcb_get_extension_data(m_c, &xcb_test_id);
    }
    void tap()
    {
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    xcb_keycode_t keycode = 0;

private:
    X11::Connection m_c;
};

class KeyBenchAlerts final : public AlertPresenter {
public:
    QCoro::Task<> showWarning(QString, QString) override { co_return; }
};

class KeyBenchOverlays;

/// The real overlay, telling the bench when its first frame is on screen and letting it end the selection.
class KeyBenchOverlay final : public SelectionOverlay {
public:
    KeyBenchOverlay(std::unique_ptr<SelectionOverlay> inner, KeyBenchOverlays& owner);
    ~KeyBenchOverlay() override;
    void setOnFirstFrame(std::function<void(Async::Instant)> handler) override;
    void setKeepsFocusAfterAreaSelection(bool keeps) override { m_inner->setKeepsFocusAfterAreaSelection(keeps); }
    std::optional<Workspace::RunningApplication> previousApp() const override { return m_inner->previousApp(); }
    std::optional<EndReason> endReason() const override { return m_inner->endReason(); }
    void show(const DisplayCapture& capture) override { m_inner->show(capture); }
    void activate(std::optional<WindowPicker> windows) override { m_inner->activate(std::move(windows)); }
    void showLive(std::optional<WindowPicker> windows) override { m_inner->showLive(std::move(windows)); }
    QCoro::Task<std::optional<Choice>> result() override { return m_inner->result(); }
    void cancel() override { m_inner->cancel(); }

private:
    std::unique_ptr<SelectionOverlay> m_inner;
    KeyBenchOverlays& m_owner;
};

class KeyBenchOverlays final : public AreaSelecting {
public:
    std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode, const QString& accessibilityLabel,
        const std::optional<QString>& accessibilityHelp, QPointF pointer) override
    {
        return std::make_unique<KeyBenchOverlay>(
            m_real.makeOverlay(mode, accessibilityLabel, accessibilityHelp, pointer), *this);
    }
    void prewarmPanels() override { m_real.prewarmPanels(); }

    std::optional<Async::Instant> firstFrame;
    SelectionOverlay* current = nullptr;

private:
    AreaSelectionOverlays m_real;
};

KeyBenchOverlay::KeyBenchOverlay(std::unique_ptr<SelectionOverlay> inner, KeyBenchOverlays& owner)
    : m_inner(std::move(inner))
    , m_owner(owner)
{
    m_owner.current = this;
}

KeyBenchOverlay::~KeyBenchOverlay()
{
    if (m_owner.current == this)
        m_owner.current = nullptr;
}

void KeyBenchOverlay::setOnFirstFrame(std::function<void(Async::Instant)> handler)
{
    KeyBenchOverlays* owner = &m_owner;
    m_inner->setOnFirstFrame([owner, handler = std::move(handler)](Async::Instant instant) {
        owner->firstFrame = instant;
        if (handler)
            handler(instant);
    });
}

/// The capture side of the app as it runs after launch: the real grab of the shortcut, screen capture service,
/// coordinator and overlays, with the post-capture steps that a cancelled selection never reaches left out.
struct KeyBenchApp {
    QTemporaryDir folder;
    Pasteboard::SystemPasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard, [this] { return folder.path(); } };
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    std::shared_ptr<DocumentLibrary> library = std::make_shared<DocumentLibrary>(folder.path() + "/Documents");
    EditorCoordinator editors { library };
    Defaults::UserDefaults defaults { folder.path(), QStringLiteral("bench") };
    CapturePreferencesStore preferences { defaults };
    std::shared_ptr<FakePermissionProvider> provider = std::make_shared<FakePermissionProvider>();
    std::unique_ptr<PermissionsModel> permissions;
    ScreenCaptureService capturer { qint32(::getpid()), WindowLevels::current() };
    KeyBenchOverlays overlays;
    NullPreviewPresenter preview;
    NullTextRecognizer recognizer;
    KeyBenchAlerts alerts;
    FileManager::FakeFileManager files;
    NullPinning pins;
    NullTrimOpening trims;
    ScreenActivity activity;
    std::unique_ptr<CaptureOutput> output;
    std::unique_ptr<CaptureCoordinator> coordinator;
    Input::X11KeyGrabber grabber;
    bool grabbed = false;

    KeyBenchApp()
    {
        provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        permissions = std::make_unique<PermissionsModel>(provider);
        output = std::make_unique<CaptureOutput>(preferences, clipboard,
            CaptureOutput::Environment { preview, alerts, files, editors, *library, pins, trims });
        CaptureCoordinator::Environment environment { overlays, preview, recognizer,
            Workspace::X11Workspace::shared(), files, pins };
        environment.overlayHint = &SettingsTexts::hint;
        environment.pointerLocation = []() -> std::optional<QPointF> {
            return QGuiApplication::primaryScreen()->geometry().center();
        };
        coordinator = std::make_unique<CaptureCoordinator>(
            capturer, preferences, *permissions, diagnostics, clipboard, *output, activity, std::move(environment));
        // What the app does once its services start: the shortcut answers, the overlay is prewarmed.
        const Input::Shortcut shortcut(keyBenchMacKeyCode, 0);
        grabbed = grabber.grab(shortcut).ok();
        QObject::connect(&grabber, &Input::KeyGrabber::pressed, coordinator.get(),
            [this](const Input::Shortcut&) { coordinator->startAreaCapture(); });
        coordinator->prewarm();
    }
    ~KeyBenchApp() { grabber.ungrab(Input::Shortcut(keyBenchMacKeyCode, 0)); }

    /// Seconds from the press to the first frame; none when the overlay never painted.
    std::optional<double> pressToFirstFrame(KeyBenchKeyboard& keyboard)
    {
        overlays.firstFrame.reset();
        const Async::Instant start = Async::ContinuousClock::shared().now();
        keyboard.tap();
        if (!keyBenchWait([&] { return overlays.firstFrame.has_value(); }))
            return std::nullopt;
        const double seconds = std::chrono::duration<double>(*overlays.firstFrame - start).count();
        keyBenchWait([&] { return overlays.current != nullptr; });
        if (overlays.current)
            overlays.current->cancel();
        keyBenchWait([&] { return !coordinator->hasCurrent(); });
        return seconds;
    }
};

void keyBenchPresses(benchmark::State& state, KeyBenchApp& app, KeyBenchKeyboard& keyboard)
{
    for (auto _ : state) {
        const std::optional<double> seconds = app.pressToFirstFrame(keyboard);
        if (!seconds) {
            state.SkipWithError("the overlay never painted");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

void BM_KeyToOverlay(benchmark::State& state)
{
    if (!keyBenchOnX11()) {
        state.SkipWithError("needs the X server of the test session");
        return;
    }
    KeyBenchKeyboard keyboard;
    KeyBenchApp app;
    if (!keyboard.keycode || !app.grabbed) {
        state.SkipWithError("F8 cannot be typed or grabbed here");
        return;
    }
    // One press ahead, so this measures the presses after the first (the first one is BM_KeyToOverlayAfterLaunch).
    if (!app.pressToFirstFrame(keyboard)) {
        state.SkipWithError("the overlay never painted");
        return;
    }
    keyBenchPresses(state, app, keyboard);
}
BENCHMARK(BM_KeyToOverlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// One press in a process that has just set the app's capture side up, as the first shortcut after launch; run
// only as the child of BM_KeyToOverlayAfterLaunch.
void BM_KeyToOverlayOnce(benchmark::State& state)
{
    if (!BenchFirstFrame::isFreshProcess()) {
        state.SkipWithError("runs only inside BM_KeyToOverlayAfterLaunch");
        return;
    }
    KeyBenchKeyboard keyboard;
    KeyBenchApp app;
    // The user's first press comes a moment after the tray is up; the app is idle by then.
    keyBenchWait([] { return false; }, 1000);
    keyBenchPresses(state, app, keyboard);
}
BENCHMARK(BM_KeyToOverlayOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeyToOverlayAfterLaunch(benchmark::State& state)
{
    if (!keyBenchOnX11()) {
        state.SkipWithError("needs the X server of the test session");
        return;
    }
    BenchFirstFrame::inFreshProcesses(state, QStringLiteral("BM_KeyToOverlayOnce"));
}
BENCHMARK(BM_KeyToOverlayAfterLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the least a client can do between the press and the display's image shown over the whole screen.
void BM_KeyToOverlayFloor(benchmark::State& state)
{
    const X11::Connection c;
    const xcb_screen_t* screen = c.screen();
    KeyBenchKeyboard keyboard;
    if (!screen || !keyboard.keycode) {
        state.SkipWithError("needs the X server of the test session");
        return;
    }
    const xcb_window_t root = screen->root;
    if (X11::check(c,
            xcb_grab_key_checked(c, 1, root, 0, keyboard.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
        state.SkipWithError("F8 is held by another client");
        return;
    }
    const uint16_t width = screen->width_in_pixels;
    const uint16_t height = screen->height_in_pixels;
    auto waitForEvent = [&](uint8_t type) {
        while (X11::Event event { xcb_wait_for_event(c) }) {
            if ((event->response_type & 0x7f) == type)
                return true;
        }
        return false;
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        keyboard.tap();
        if (!waitForEvent(XCB_KEY_PRESS)) {
            state.SkipWithError("the X connection broke");
            return;
        }
        const auto image = X11::reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, width, height, ~0u), xcb_get_image_reply);
        if (!image) {
            state.SkipWithError("the display could not be read");
            return;
        }
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = { 1, XCB_EVENT_MASK_EXPOSURE };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, width, height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, 0, nullptr);
        xcb_map_window(c, window);
        xcb_flush(c);
        waitForEvent(XCB_EXPOSE);
        const uint8_t* pixels = xcb_get_image_data(image.get());
        const int stride = xcb_get_image_data_length(image.get()) / height;
        // In bands that fit a request of the core protocol's size.
        constexpr int bandRows = 32;
        for (int y = 0; y < height; y += bandRows) {
            const int rows = std::min(bandRows, height - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, width, uint16_t(rows), 0, int16_t(y), 0,
                image->depth, uint32_t(stride * rows), pixels + std::ptrdiff_t(y) * stride);
        }
        X11::sync(c);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        xcb_free_gc(c, gc);
        xcb_destroy_window(c, window);
        X11::sync(c);
    }
    xcb_ungrab_key(c, keyboard.keycode, root, 0);
    X11::sync(c);
}
BENCHMARK(BM_KeyToOverlayFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
