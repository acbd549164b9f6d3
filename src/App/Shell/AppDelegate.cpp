#include "App/Shell/AppDelegate.h"

#include "App/Help/HelpActions.h"
#include "App/Shell/AppEnvironment.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Memory/FreedMemory.h"

#include <QApplication>
#include <QCoroTask>
#include <QCursor>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace {

// Long enough for the tray and the first shortcuts to be up; short enough to be done before most first uses.
constexpr std::chrono::milliseconds warmUpSettleTime { 2000 };
constexpr std::chrono::milliseconds warmUpStepInterval { 400 };

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<AppEnvironment> environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    confirmQuitWithUnsavedChanges = []() {
        // The question is the message itself: many window managers never show a dialog's title.
        QMessageBox box(QMessageBox::Warning, AppInfo::displayName(), tr("Quit with unsaved changes?"));
        box.setInformativeText(tr("Some edited captures haven't been saved. If you quit, the changes will be lost."));
        QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        QPushButton* quit = box.addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == quit;
    };
    activate = m_environment->platform().activate ? m_environment->platform().activate : []() {};
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    auto& env = *m_environment;
    Log::app().info(QStringLiteral("Launched %1 %2").arg(AppInfo::bundleIdentifier(), AppInfo::versionText()));
    menuAppearance.startObserving();
    env.output().removePreviews();
    env.editors().startDocumentCleanUp();
    if (env.terms().isAccepted()) {
        startServices();
    } else {
        env.diagnostics().log(QStringLiteral("Terms of use %1 not accepted yet: shortcuts, capture and clipboard history wait")
                                  .arg(TermsAcceptance::currentVersion()));
        QPointer<AppDelegate> self(this);
        env.terms().setOnAccept([self]() {
            if (self)
                self->startServices();
        });
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    m_environment->permissions().refresh();
}

void AppDelegate::startServices()
{
    if (m_servicesStarted)
        return;
    m_servicesStarted = true;
    auto& env = *m_environment;
    AppEnvironment* environment = &env;
    env.hotkeys().bind([environment](HotkeyAction action) { performHotkeyAction(action, *environment); });
    // Text recognition is not warmed here: its engine and language data are most of what the app would hold
    // while idle. The first text capture warms it while the user selects the area.
    env.capture().prewarm();
    // A capture taken before the launch warm-up (below) reached the editor warms it while its area is selected,
    // once the overlay is long up.
    EditorCoordinator* editors = &env.editors();
    QObject::connect(&env.capture(), &CaptureCoordinator::currentChanged, editors, [editors](bool running) {
        if (running)
            editors->prewarm(std::chrono::milliseconds(500));
    });
    env.recording().recoverUnfinishedRecordings();
    Async::spawn(Log::app(), QStringLiteral("Pin restore"), env.pins().restorePins());
    env.clipboard().setImageReader(env.clipboardImageReader());
    env.clipboard().start();
    env.diagnostics().log(
        QStringLiteral("Terms of use %1 accepted: services started").arg(TermsAcceptance::currentVersion()));
    scheduleWarmUps();
}

void AppDelegate::scheduleWarmUps()
{
    // The windows the user opens on request spend their first opening loading code, styles, fonts and symbols that
    // no later opening pays for again. Once the app has settled after launch they are built and drawn once where
    // nobody sees it, one at a time, so that the first opening costs what later ones do.
    auto& env = *m_environment;
    HistoryPanelController* history = &env.historyPanel();
    ClipboardHistory* clipboard = &env.clipboard();
    EditorCoordinator* editors = &env.editors();
    m_warmUps = {
        [history, clipboard] {
            if (clipboard->settings().settings().isEnabled)
                history->prewarm();
        },
        [editors] { editors->prewarm(Async::Duration::zero()); },
        [this] {
            if (warmUpSettings)
                warmUpSettings();
        },
        // Last: what the launch and the warm-ups allocated and freed again goes back to the system.
        [] { Memory::returnFreedMemory(); },
    };
    QTimer::singleShot(warmUpSettleTime, this, &AppDelegate::warmUpNext);
}

void AppDelegate::warmUpNext()
{
    if (m_warmUps.isEmpty())
        return;
    // Each step holds the interface for some tens of milliseconds: never while a capture is under way or a menu
    // is open, and never two in a row.
    if (!m_environment->capture().hasCurrent() && !QApplication::activePopupWidget())
        m_warmUps.takeFirst()();
    if (!m_warmUps.isEmpty())
        QTimer::singleShot(warmUpStepInterval, this, &AppDelegate::warmUpNext);
}

void AppDelegate::openUrls(const QList<QUrl>& urls)
{
    auto& env = *m_environment;
    if (env.terms().isAccepted()) {
        env.opener().open(urls);
        return;
    }
    env.diagnostics().log(
        QStringLiteral("Asked to open %1 file(s) before the terms of use are accepted, ignored").arg(urls.size()));
    activate();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("terms"))) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
    auto& opener = env.termsWindow();
    DiagnosticsModel* diagnostics = &env.diagnostics();
    if (opener.openWindow) {
        opener.openWindow();
        activate();
        diagnostics->log(QStringLiteral("Terms window opened after a launch with files"));
        return;
    }
    opener.pending = [diagnostics]() { diagnostics->log(QStringLiteral("Terms window opened after a launch with files")); };
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    auto& env = *m_environment;
    if (env.editors().hasEditorWithUnsavedChanges()) {
        activate();
        if (!confirmQuitWithUnsavedChanges())
            return TerminateReply::cancel;
    }
    HelpActions::showTipPromptAtQuitIfNeeded();
    if (env.recording().state() == RecordingCoordinator::State::idle
        && env.scrolling().state() == ScrollingCoordinator::State::idle)
        return TerminateReply::now;

    Async::spawn(Log::app(), QStringLiteral("Quit preparation"), prepareForQuit(this, &env));
    return TerminateReply::later;
}

QCoro::Task<> AppDelegate::prepareForQuit(QPointer<AppDelegate> self, AppEnvironment* env)
{
    auto recording = env->recording().prepareForQuit();
    co_await recording;
    auto scrolling = env->scrolling().prepareForQuit();
    co_await scrolling;
    auto trims = env->trims().prepareForQuit();
    co_await trims;
    if (self)
        Q_EMIT self->replyToApplicationShouldTerminate(true);
}

void AppDelegate::applicationWillTerminate()
{
    menuAppearance.stopObserving();
    m_environment->pins().flushPendingSave();
    m_environment->clipboard().saveBeforeQuit();
    relaunchIfRequested();
}

void AppDelegate::relaunchIfRequested()
{
    if (!HelpActions::relaunchRequested)
        return;
    // Waits (at most 30 s) for this process to end, then starts the app again, detached from us.
    const QString script = QStringLiteral(
        "i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.2; i=$((i+1)); done; exec \"$0\"");
    QProcess relaunch;
    relaunch.setProgram(relaunchShell);
    relaunch.setArguments({ QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(),
        QString::number(QCoreApplication::applicationPid()) });
    if (!relaunch.startDetached())
        Log::app().error(QStringLiteral("Relaunch failed: %1").arg(relaunch.errorString()));
}

void AppDelegate::performHotkeyAction(HotkeyAction action, AppEnvironment& env)
{
    const QString reason = QStringLiteral("the shortcut");
    switch (action) {
    case HotkeyAction::captureArea:
        env.capture().startAreaCapture();
        return;
    case HotkeyAction::captureWindow:
        env.capture().startWindowCapture();
        return;
    case HotkeyAction::captureFullscreen:
        env.capture().startFullScreenCapture();
        return;
    case HotkeyAction::recordScreen:
        env.recording().toggle(reason);
        return;
    case HotkeyAction::pauseRecording:
        env.recording().togglePause(reason);
        return;
    case HotkeyAction::scrollingCapture:
        switch (env.scrolling().state()) {
        case ScrollingCoordinator::State::idle:
            env.scrolling().start();
            return;
        case ScrollingCoordinator::State::selecting:
            if (env.scrolling().cancelSelection)
                env.scrolling().cancelSelection();
            return;
        case ScrollingCoordinator::State::capturing:
            env.scrolling().finish(reason);
            return;
        case ScrollingCoordinator::State::finishing:
            return;
        }
        return;
    case HotkeyAction::recognizeText:
        env.capture().startTextCapture();
        return;
    case HotkeyAction::captureAndPin:
        env.capture().startPinCapture();
        return;
    case HotkeyAction::makePinsClickable:
        env.pins().makePinsClickable();
        return;
    case HotkeyAction::clipboardHistory:
        if (env.historyPanel().isOpen())
            env.historyPanel().close(reason);
        else
            env.historyPanel().show();
        return;
    }
}
