/*
 * Builds the app's services from one bundle of platform components and joins them into a single
 * object graph. The order in the constructor matters: later services receive earlier ones by
 * reference, raw pointer or callback. The three screen-reading flows (stills, recording,
 * scrolling) report to one shared activity object, and the still and scrolling flows send their
 * images through the same output route, which leads on to the previews, editors, pins and trims.
 * Where two services need each other, the link is closed after both exist or looked up when an
 * action runs. Small coroutines at the top let callbacks outlast the objects they call.
 */
#include "App/Shell/AppEnvironment.h"

#include "App/Clipboard/ClipboardImageReader.h"
#include "App/Clipboard/HistoryView.h"
#include "App/Common/AlertPresenter.h"
#include "App/Recording/RecordingAlerts.h"
#include "App/Recording/RecordingChoice.h"
#include "App/Settings/SettingsTexts.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "PinKit/Views/PinWindows.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/KeyGrabber.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Free functions and static members have no object for tr(), so the context is passed by name.
// Translations must be filed under "AppEnvironment"; a text without one comes back as written
// here.
QString translate(const char* text)
{
    return QCoreApplication::translate("AppEnvironment", text);
}

// The pointer is taken by value so that the coroutine's frame holds its own copy. If the
// coordinator is already gone when the task runs, the task completes without asking. The check is
// made once, before the wait.
QCoro::Task<> requestScreenPermission(QPointer<CaptureCoordinator> capture)
{
    if (capture) {
        auto asking = capture->requestScreenPermission();
        co_await asking;
    }
}

// The image is a value parameter, so the frame owns it until it is moved into the delivery. With
// the output gone, the image is dropped and the task still completes normally.
QCoro::Task<> deliverScrollingImage(QPointer<CaptureOutput> output, QImage image, quint32 displayID, double scale)
{
    if (output) {
        auto delivering = output->deliver(std::move(image), displayID, scale);
        co_await delivering;
    }
}

/// The desktop's screens for the live selections: the platform's pointer, the capturer's windows, Qt's screens,
/// and the still-capture flow's permission request (none once that flow is gone).
class DesktopScreens final : public ScreenPicking {
public:
    // The pointer function may be empty and the coordinator may disappear later, but the capturer
    // must not be null: windowPicker() dereferences it unchecked.
    DesktopScreens(std::function<std::optional<QPointF>()> pointer, std::shared_ptr<ScreenCapturing> capturer,
        QPointer<CaptureCoordinator> capture)
        : m_pointer(std::move(pointer))
        , m_capturer(std::move(capturer))
        , m_capture(std::move(capture))
    {
    }

    // Calling an empty std::function would throw, so a missing one answers "no position" instead.
    std::optional<QPointF> pointerLocation() override { return m_pointer ? m_pointer() : std::nullopt; }
    QList<RecordingTarget::Display> displays() override { return RecordingChoice::displays(); }
    QCoro::Task<WindowPicker> windowPicker(CaptureOptions options) override { return m_capturer->windowPicker(options); }
    // The leading :: selects the free coroutine above. Without it the name would find this method
    // itself, which takes no argument.
    QCoro::Task<> requestScreenPermission() override { return ::requestScreenPermission(m_capture); }

private:
    std::function<std::optional<QPointF>()> m_pointer;
    std::shared_ptr<ScreenCapturing> m_capturer;
    QPointer<CaptureCoordinator> m_capture;
};

// Holding the shared pointer in the coroutine's frame keeps the presenter alive until the warning
// has finished, even if the platform bundle is released meanwhile.
QCoro::Task<> showScrollingAlert(std::shared_ptr<AlertPresenter> alerts, QString headline, QString detail)
{
    if (alerts) {
        auto alerting = alerts->showWarning(std::move(headline), std::move(detail));
        co_await alerting;
    }
}

} // namespace

QString AppEnvironment::storeDirectory(const QString& name)
{
    // Only the path: each store creates its folder when it first writes.
    return AppInfo::applicationSupportPath() + QLatin1Char('/') + name;
}

QString AppEnvironment::pinsDirectory()
{
    // Computed at the first call and kept for the rest of the run, so the application support path
    // must be settled before anyone asks. For "Pins" the result is that path followed by "/Pins".
    static const QString dir = storeDirectory(QStringLiteral("Pins"));
    return dir;
}

QString AppEnvironment::clipboardDirectory()
{
    static const QString dir = storeDirectory(QStringLiteral("Clipboard"));
    return dir;
}

QString AppEnvironment::recordingsDirectory()
{
    static const QString dir = storeDirectory(QStringLiteral("Recordings"));
    return dir;
}

QString AppEnvironment::documentsDirectory()
{
    // Unlike the three directories above, this path is composed anew at each call.
    return storeDirectory(QStringLiteral("Documents"));
}

const PinStrings& AppEnvironment::pinStrings()
{
    // Built once in the interface language of this run; a language change shows at the next launch.
    static const PinStrings strings = []() {
        PinStrings s;
        s.pin = translate("Pinned capture");
        s.copy = translate("Copy");
        s.copied = translate("Copied");
        s.save = translate("Save");
        s.saved = translate("Saved");
        s.showInFinder = translate("Show in Finder");
        s.edit = translate("Edit");
        s.opacity = translate("Opacity");
        s.actualSize = translate("Actual Size");
        s.lockPosition = translate("Lock Position");
        s.clickThrough = translate("Click Through");
        s.close = translate("Close");
        // The two literals join into one string, which is the lookup key as a whole. Changing
        // either half orphans the existing translation.
        s.clickThroughNote = translate("Clicks now go through this pin. To use it again, click the hand in its corner, "
                                       "or choose Make Pins Clickable in the Vantorelle menu.");
        s.makeClickable = translate("Make Pin Clickable");
        s.notKept = translate("This pin couldn't be stored for the next launch.");
        // %1 takes the number and the last % stays literal, as no digit follows it: 50 gives
        // "50%". Going through a translation lets a language place the sign differently. This
        // lookup happens at each call, while the other texts are fixed when the struct is built.
        s.percent = [](qint64 value) { return translate("%1%").arg(value); };
        return s;
    }();
    return strings;
}

// The parameter is moved from at once, so the body must use m_platform. Defaults, pasteboard, key
// grabber, capturer, overlays, preview, recognizer, workspace, alerts and file manager are
// dereferenced unchecked and must be set. The defaults are a plain pointer and have to outlive
// this object.
AppEnvironment::AppEnvironment(AppPlatform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
{
    auto& defaults = *m_platform.defaults;

    m_permissions = std::make_unique<PermissionsModel>(m_platform.permissionProvider);
    m_diagnostics = std::make_unique<DiagnosticsModel>(*m_platform.pasteboard);
    m_shortcuts = std::make_unique<Input::GlobalShortcuts>(defaults, *m_platform.keyGrabber, Log::hotkeys());
    m_hotkeys = std::make_unique<HotkeyCenter>(*m_shortcuts, m_platform.desktopKeys);
    m_capturePreferences = std::make_unique<CapturePreferencesStore>(defaults, QStringLiteral("capturePreferences"));
    m_clipboardSettings = std::make_unique<ClipboardSettingsStore>(defaults, ClipboardSettingsStore::defaultsKey);
    m_recordingPreferences
        = std::make_unique<RecordingPreferencesStore>(defaults, QStringLiteral("recordingPreferences"));
    m_microphones = std::make_unique<MicrophoneList>(m_platform.audioDevices);
    m_terms = std::make_unique<TermsAcceptance>(defaults, false);
    UpdateController::Environment updates;
    updates.defaults = &defaults;
    updates.clock = m_platform.clock;
    // The raw pointer is valid for as long as the controller lives: m_diagnostics is declared
    // before m_updates and therefore destroyed after it. The same holds for the other log
    // callbacks below.
    updates.log = [diagnostics = m_diagnostics.get()](const QString& line) { diagnostics->log(line); };
    // Asked at call time, not copied now, so accepting the terms during this run is noticed
    // without rebuilding the controller.
    updates.mayCheck = [terms = m_terms.get()]() { return terms->isAccepted(); };
    m_updates = std::make_unique<UpdateController>(std::move(updates));

    // The fallback is stored back into the bundle, so platform() reports the key provider actually
    // in use.
    if (!m_platform.clipboardKeys)
        m_platform.clipboardKeys = std::make_shared<ClipboardKeychain>(ClipboardKeychain::standard());
    m_clipboard = std::make_unique<ClipboardHistory>(*m_clipboardSettings, ClipboardStore { clipboardDirectory() },
        m_platform.clipboardKeys, *m_platform.pasteboard, [] { return true; },
        [applications = m_platform.applications]() -> std::optional<QString> {
            const auto front = applications ? applications->frontmostApplication() : std::nullopt;
            // An application without a bundle identifier counts as no application, so the history
            // gets either a non-empty identifier or nothing, not an empty string.
            if (!front || front->bundleIdentifier().isEmpty())
                return std::nullopt;
            return front->bundleIdentifier();
        },
        AppInfo::bundleIdentifier());
    m_clipboard->log = [diagnostics = m_diagnostics.get()](const QString& line) { diagnostics->log(line); };
    m_historyPanel = std::make_unique<HistoryPanelController>(
        *m_clipboard, *m_diagnostics, QStringLiteral("ClipboardHistoryPanel"), defaults);
    m_historyPanel->workspace = m_platform.applications.get();
    m_historyPanel->clock = m_platform.clock;
    // A weak pointer keeps the panel from extending the grabber's life. Once the grabber is gone,
    // the time reported is 0.
    m_historyPanel->userActionTime = [grabber = std::weak_ptr<Input::KeyGrabber>(m_platform.keyGrabber)]() {
        const auto keys = grabber.lock();
        return keys ? keys->pressTime() : quint32(0);
    };
    HistoryView::install(*m_historyPanel);

    // Editors and trims receive the same presence object, so whatever it tracks covers the windows
    // of both.
    const auto presence = std::make_shared<SystemAppPresence>(m_platform.activate);
    m_editorDefaults = std::make_unique<EditorDefaultsStore>(defaults, EditorDefaultsStore::defaultKey);
    EditorCoordinator::Environment editorEnvironment;
    editorEnvironment.presence = presence;
    editorEnvironment.clock = m_platform.clock;
    m_editors = std::make_unique<EditorCoordinator>(
        std::make_shared<DocumentLibrary>(documentsDirectory()), std::move(editorEnvironment));
    m_editors->defaultsStore = m_editorDefaults.get();
    m_editors->log = [diagnostics = m_diagnostics.get()](const QString& line) { diagnostics->log(line); };
    // pinActions() runs here while m_output is still null, which is why its actions look the route
    // up later. The restore flag is read once for the start; observeRestoresPins() passes on later
    // changes.
    m_pins = std::make_unique<PinBoard>(
        pinStrings(), pinActions(), PinStore { pinsDirectory() }, m_capturePreferences->preferences().restoresPins,
        PinWindows::desktop());
    TrimCoordinator::Environment trimEnvironment = TrimCoordinator::Environment::system(defaults);
    trimEnvironment.log = [diagnostics = m_diagnostics.get()](const QString& line) { diagnostics->log(line); };
    trimEnvironment.presence = presence;
    // system() has already filled in a clock, so it is replaced only by a real one; assigning null
    // would wipe the default. The guarded assignments further down follow the same pattern.
    if (m_platform.clock)
        trimEnvironment.clock = m_platform.clock;
    m_trims = std::make_unique<TrimCoordinator>(
        *m_platform.preview, *m_capturePreferences, *m_platform.alerts, std::move(trimEnvironment));

    // The braces fill the members by position, so this order must match the struct's declaration.
    // The library is taken from the editors, so captures and editors work on one library, not two
    // over the same folder.
    CaptureOutput::Environment outputEnvironment {
        *m_platform.preview,
        *m_platform.alerts,
        *m_platform.fileManager,
        *m_editors,
        *m_editors->library,
        *m_pins,
        *m_trims,
    };
    if (m_platform.clock)
        outputEnvironment.clock = m_platform.clock;
    if (m_platform.activate)
        outputEnvironment.activate = m_platform.activate;
    m_output = std::make_unique<CaptureOutput>(*m_capturePreferences, *m_clipboard, std::move(outputEnvironment));
    // The card actions come from the output route, so the preview can get them only now.
    m_platform.preview->setActions(m_output->previewActions());
    // Closes a cycle: the output was built with a reference to the editors, so the editors can
    // learn of the output only afterwards.
    m_editors->output = m_output.get();

    CaptureCoordinator::Environment captureEnvironment {
        *m_platform.overlays,
        *m_platform.preview,
        *m_platform.recognizer,
        *m_platform.applications,
        *m_platform.fileManager,
        *m_pins,
    };
    captureEnvironment.clock = m_platform.clock;
    captureEnvironment.overlayHint = &SettingsTexts::hint;
    // The window flag matters for plain captures alone: capture with windowOnly true gives
    // captureWindow, with false captureArea, while text with true still gives recognizeText. There
    // is no default label, so a purpose added to the enum without a case would end up with the
    // plain capture shortcuts. The centre is asked at each call, so a reassigned shortcut shows.
    captureEnvironment.shortcut = [hotkeys = m_hotkeys.get()](CapturePurpose purpose, bool windowOnly) {
        switch (purpose) {
        case CapturePurpose::text:
            return hotkeys->shortcut(HotkeyAction::recognizeText);
        case CapturePurpose::pin:
            return hotkeys->shortcut(HotkeyAction::captureAndPin);
        case CapturePurpose::capture:
            break;
        }
        return hotkeys->shortcut(windowOnly ? HotkeyAction::captureWindow : HotkeyAction::captureArea);
    };
    if (m_platform.pointerLocation)
        captureEnvironment.pointerLocation = m_platform.pointerLocation;
    if (m_platform.openPermissionSettings)
        captureEnvironment.openPermissionSettings = m_platform.openPermissionSettings;
    // m_screenActivity goes by reference to this flow, the recording and the scrolling capture. It
    // must stay one shared object for them to know of each other.
    m_capture = std::make_unique<CaptureCoordinator>(*m_platform.capturer, *m_capturePreferences, *m_permissions,
        *m_diagnostics, *m_clipboard, *m_output, m_screenActivity, std::move(captureEnvironment));
    QPointer<CaptureCoordinator> capture(m_capture.get());
    QPointer<CaptureOutput> output(m_output.get());
    EditorCoordinator* editors = m_editors.get();
    TrimCoordinator* trims = m_trims.get();

    if (!m_platform.recordingAlerts)
        m_platform.recordingAlerts = std::make_shared<MessageBoxRecordingAlerts>(m_platform.activate);
    // The recording's and the scrolling capture's live selections pick among the windows the capturer lists.
    m_screens = std::make_unique<DesktopScreens>(m_platform.pointerLocation, m_platform.capturer, capture);
    RecordingCoordinator::Environment recordingEnvironment {
        *m_platform.overlays, *m_platform.preview, *m_platform.applications, *m_platform.recordingAlerts, *m_screens,
        m_recorders };
    // Recording and scrolling get the shared continuous clock when the bundle has none, so their
    // clock is never null.
    recordingEnvironment.clock = m_platform.clock ? m_platform.clock : &Async::ContinuousClock::shared();
    recordingEnvironment.openPermissionSettings = m_platform.openPermissionSettings;
    if (m_platform.activate)
        recordingEnvironment.activate = m_platform.activate;
    recordingEnvironment.keys = m_platform.keyGrabber.get();
    recordingEnvironment.ownProcessID = qint32(QCoreApplication::applicationPid());
    recordingEnvironment.shortcut
        = [hotkeys = m_hotkeys.get()] { return hotkeys->shortcut(HotkeyAction::recordScreen); };
    m_recording = std::make_unique<RecordingCoordinator>(*m_microphones, *m_recordingPreferences, *m_capturePreferences,
        *m_permissions, *m_diagnostics, m_screenActivity,
        RecordingFiles { Files::fileUrl(recordingsDirectory()), CaptureFileNamer {} }, std::move(recordingEnvironment));
    CapturePreferencesStore* preferences = m_capturePreferences.get();
    // The opener's callbacks are synchronous, so each starts its coroutine detached and returns at
    // once; the text given to spawn names the task.
    m_opener = std::make_unique<CaptureOpener>(
        [editors](const QUrl& url) { Async::spawn(Log::app(), QStringLiteral("Opening an image"), editors->openImageFile(url)); },
        [trims](QUrl url) { Async::spawn(Log::app(), QStringLiteral("Opening a video"), trims->open(url, std::nullopt)); },
        [preferences]() { return Files::localPath(preferences->preferences().captureFolder()); }, *m_diagnostics);
    m_opener->videoFailed = [trims](const QUrl& url, const QString& detail) {
        Async::spawn(Log::app(), QStringLiteral("Alert of a video"), trims->alertOpenFailure(url, detail));
    };
    m_scrollingCapturing = std::make_unique<DesktopScrolling>(qint32(QCoreApplication::applicationPid()));
    ScrollingCoordinator::Environment scrollingEnvironment { *m_screens, *m_scrollingCapturing };
    scrollingEnvironment.overlays = m_platform.overlays.get();
    scrollingEnvironment.preview = m_platform.preview.get();
    scrollingEnvironment.applications = m_platform.applications.get();
    scrollingEnvironment.clock = m_platform.clock ? m_platform.clock : &Async::ContinuousClock::shared();
    // The lambda is not a coroutine itself but returns one that takes the pointer as a parameter.
    // A coroutine lambda would read its captures from the closure object, which may be gone after
    // a suspension. The alert callback below is split for the same reason.
    scrollingEnvironment.deliverImage = [output](QImage image, quint32 displayID, double scale) {
        return deliverScrollingImage(output, std::move(image), displayID, scale);
    };
    scrollingEnvironment.showAlert = [alerts = m_platform.alerts](QString headline, QString detail) {
        return showScrollingAlert(alerts, std::move(headline), std::move(detail));
    };
    scrollingEnvironment.shortcut
        = [hotkeys = m_hotkeys.get()] { return hotkeys->shortcut(HotkeyAction::scrollingCapture); };
    m_scrolling = std::make_unique<ScrollingCoordinator>(
        *m_capturePreferences, *m_permissions, *m_diagnostics, m_screenActivity, std::move(scrollingEnvironment));

    // Wiring, in this order.
    m_recording->pins = m_pins.get();
    // Set here because the trims are built after the editors. The list is examined at each call,
    // so the answer follows trim windows as they open and close.
    m_editors->otherWindowsOpen = [trims]() { return !trims->windows.isEmpty(); };
    m_editors->pins = m_pins.get();
    DiagnosticsModel* diagnostics = m_diagnostics.get();
    m_pins->log = [diagnostics](const QString& message) { diagnostics->log(message); };
    m_clipboard->log = [diagnostics](const QString& message) { diagnostics->log(message); };
    // Comes last because its handler uses both the preferences and the pin board.
    observeRestoresPins();
}

// Defined here because the header only forward-declares Input::GlobalShortcuts, and its unique_ptr
// needs the complete type to delete it. Members go in reverse order of declaration: the scrolling
// flow first, the platform bundle last, so services do not outlive the components they refer to.
AppEnvironment::~AppEnvironment() = default;

PinActions AppEnvironment::pinActions()
{
    // The pins are built before the route of captures, whose steps they use: each action finds it when it runs.
    QPointer<AppEnvironment> self(this);
    // Yields null when this object is gone or the output is not built yet, so each action has to
    // cope with a null route.
    const auto output = [self]() { return QPointer<CaptureOutput>(self ? self->m_output.get() : nullptr); };
    PinActions actions;
    // A null route is handed on instead of being checked here, because the pin expects this call's
    // result.
    actions.copy = [output](PinContent content) { return copyImageIfAlive(output(), content.image, content.scale); };
    actions.save = [output](PinContent content) {
        return saveImageIfAlive(output(), content.image, content.transparent, content.scale);
    };
    actions.showInFinder = [output](QUrl file) {
        if (const auto route = output())
            route->revealInFileManager(file);
    };
    actions.edit = [output](PinContent content, std::optional<quint32> displayID) {
        const auto route = output();
        if (!route)
            return;
        // Repacks the pin as preview content, so editing a pin takes the output's own edit route.
        // Fields not set here keep their defaults. The scale travels with the image, so its point
        // size is preserved.
        PreviewContent preview;
        preview.image = content.image;
        preview.scale = content.scale;
        preview.displayID = displayID;
        preview.transparent = content.transparent;
        preview.fileURL = content.fileURL;
        route->edit(preview);
    };
    return actions;
}

std::shared_ptr<ClipboardImageReading> AppEnvironment::clipboardImageReader()
{
    // Each call makes a new reader, but all of them share the bundle's one engine.
    return std::make_shared<ClipboardImageReader>(m_platform.visionEngine);
}

void AppEnvironment::observeRestoresPins()
{
    // Any change of the record re-reads the flag; the pin board ignores a value equal to its own.
    connect(m_capturePreferences.get(), &CapturePreferencesStore::changed, this, [this]() {
        QPointer<AppEnvironment> self(this);
        QMetaObject::invokeMethod(
            this,
            [self]() {
                if (self)
                    self->m_pins->setKeepsPins(self->m_capturePreferences->preferences().restoresPins);
            },
            Qt::QueuedConnection);
    });
}
