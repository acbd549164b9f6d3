#include "App/Shell/AppDelegate.h"

#include "App/Help/HelpActions.h"
#include "App/Shell/AppEnvironment.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"

#include <QApplication>
#include <QCoroTask>
#include <QCursor>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QWidget>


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
    env.capture().removePreviews();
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
    // The editor opens on a capture (from its card, or at once where the preferences say so), so it is warmed up
    // while the first capture's area is being selected, once the overlay is long up. Not at launch: what the
    // warm-up loads would count against the idle app's memory.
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
