/*
 * Runs the app's shell around the delegate: launch builds the menu and the tray icon, hands the
 * terms opener its action, runs the delegate's launch and then opens the terms or the welcome
 * window if one is still due. Windows are made when first asked for, delete themselves on close
 * and are tracked by guarded pointers, so a later request makes a new one. Until the terms are
 * accepted, the welcome and settings windows are closed again in favour of the terms. Quit
 * requests meet in requestQuit, where the delegate agrees, refuses or answers later through a
 * signal.
 */
#include "App/Shell/VantorelleApp.h"

#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AreaServices.h"
#include "App/Help/HelpActions.h"
#include "App/Help/UpdateController.h"
#include "App/Menu/MenuBarContent.h"
#include "App/Onboarding/OnboardingView.h"
#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/TermsView.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "CoreKit/AppInfo.h"
#include "PinKit/PinBoard.h"
#include "Platform/Session/SystemSettings.h"
#include "CoreKit/Log.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/GlobalShortcuts.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A value that was never stored counts as not completed, so a first run gets the welcome window.
bool onboardingCompleted(const Defaults::UserDefaults& defaults)
{
    return defaults.boolean(QStringLiteral("onboardingCompleted")).value_or(false);
}

} // namespace

VantorelleApp::VantorelleApp(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    // Second half of a quit that the delegate answered with "later": m_quitting has stayed true
    // since requestQuit, and this reply either finishes the quit or clears the flag so that a new
    // one can be asked for.
    connect(&m_delegate, &AppDelegate::replyToApplicationShouldTerminate, this, [this](bool terminate) {
        if (terminate) {
            finishQuit();
        } else {
            m_quitting = false;
            // A relaunch asked for with this quit is off once the quit is.
            HelpActions::relaunchRequested = false;
        }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_delegate.applicationDidBecomeActive();
    });
}

VantorelleApp::~VantorelleApp()
{
    // The windows have no parent, so nothing else deletes them with the shell. One that was closed
    // before has already cleared its pointer, and deleting null does nothing.
    delete m_terms;
    delete m_onboarding;
    delete m_settings;
}

void VantorelleApp::launch()
{
    auto& env = m_delegate.environment();
    // Set before setOpenWindow is called below, because a request that waited until then runs at
    // once and calls activate.
    env.termsWindow().activate = [this]() { m_delegate.activate(); };

    // The menu comes first: menu() returns null until m_content exists, and the tray icon takes
    // its context menu from it.
    buildMenu();
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/vantorelle-tray.svg")), this);
    m_tray->setToolTip(QStringLiteral("Vantorelle"));
    m_tray->setContextMenu(menu());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Any click opens the menu; the right button's opens it by itself as the context menu.
        if (reason != QSystemTrayIcon::Context)
            menu()->popup(QCursor::pos());
    });
    // Shown also without a tray: a tray that starts later takes the icon.
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        env.diagnostics().log(QStringLiteral(
            "No system tray: the menu opens at the pointer when Vantorelle is started again, and Settings opens now"));
        if (env.terms().isAccepted()) {
            // Waits for the event loop, so the window opens after the rest of launch has run.
            QTimer::singleShot(0, this, &VantorelleApp::openSettingsWindow);
        } else {
            // This object exists to own the connection: deleting it ends the connection, so
            // Settings opens for the first acceptance and not for later changes.
            auto* once = new QObject(this);
            connect(&env.terms(), &TermsAcceptance::isAcceptedChanged, once, [this, once](bool accepted) {
                if (!accepted)
                    return;
                // Deleted later, not here, because the lambda is still running on a connection
                // that belongs to this object.
                once->deleteLater();
                QTimer::singleShot(0, this, &VantorelleApp::openSettingsWindow);
            });
        }
    }
    // Settings that could not be read are left as they are and the run goes on with the defaults: say so once.
    if (const QString& error = env.platform().defaults->readError(); !error.isEmpty())
        m_tray->showMessage(tr("Settings couldn't be read"),
            tr("Vantorelle is using its default settings for now and leaves your settings file as it is (%1).")
                .arg(error),
            QSystemTrayIcon::Warning);
    // Files of the clipboard history that could not be read are kept, never deleted: say where, once.
    connect(&env.clipboard(), &ClipboardHistory::unreadableFilesSetAside, this, [this](const QStringList& paths) {
        m_tray->showMessage(tr("Some of the clipboard history couldn't be read"),
            tr("Vantorelle kept what it couldn't read as %1 and goes on with the rest.").arg(paths.join(QStringLiteral(", "))),
            QSystemTrayIcon::Warning);
    });
    connect(&env.pins(), &PinBoard::unreadablePinsSetAside, this, [this](const QString& folder) {
        m_tray->showMessage(tr("Some pins couldn't be reopened"),
            tr("Vantorelle kept what it couldn't read in %1.").arg(folder), QSystemTrayIcon::Warning);
    });
    // The tray item is up: from now on the terms window can be opened from outside the windows.
    env.termsWindow().setOpenWindow([this]() { openTermsWindow(); });

    // In place before the delegate's launch runs on the next line, so the delegate can call it
    // from there on.
    m_delegate.warmUpSettings = [this]() { warmUpSettingsWindow(); };
    m_delegate.applicationDidFinishLaunching();

    // One window at most opens here. With the terms still open the welcome window waits, and the
    // terms window asks for it through openOnboardingRequested.
    if (!env.terms().isAccepted())
        openTermsWindow();
    else if (!onboardingCompleted(*env.platform().defaults))
        openOnboardingWindow();
}

QWidget* VantorelleApp::termsWindow() const
{
    return m_terms;
}

QMenu* VantorelleApp::menu() const
{
    return m_content ? m_content->menu() : nullptr;
}

void VantorelleApp::buildMenu()
{
    auto& env = m_delegate.environment();
    MenuBarContent::Actions actions;
    // An identifier other than these two is ignored.
    actions.openWindow = [this](const QString& identifier) {
        if (identifier == QLatin1String("terms"))
            openTermsWindow();
        else if (identifier == QLatin1String("onboarding"))
            openOnboardingWindow();
    };
    actions.openSettings = [this]() { openSettingsWindow(); };
    actions.activate = [this]() { m_delegate.activate(); };
    actions.terminate = [this]() { requestQuit(); };
    UpdateController* updates = &env.updates();
    actions.updatesConfigured = [updates]() { return updates->isConfigured(); };
    actions.updateWaiting = [updates]() { return updates->updateWaiting(); };
    actions.checkForUpdates = [updates]() { updates->checkForUpdates(); };
    m_content = new MenuBarContent(AreaServices::menu(env), std::move(actions), m_delegate.menuAppearance, this);

    // A shortcut recorder refuses the menu's own key hints.
    QHash<Input::Shortcut, QString> titles;
    for (const auto& [hint, key] : {std::pair{MenuBarModel::KeyHint::open, "Open…"},
             std::pair{MenuBarModel::KeyHint::settings, "Settings…"},
             std::pair{MenuBarModel::KeyHint::quit, "Quit Vantorelle"}}) {
        // The first key combination of the hint is used, and its key is paired with Control
        // whatever modifiers the hint has. A key without a key code is left out of the table.
        const QKeyCombination combination = MenuBarContent::keySequence(hint)[0];
        if (const auto keyCode = Input::keyCodeForQtKey(combination.key()))
            titles.insert(Input::Shortcut(*keyCode, Input::ModifierMask::control), MenuBarModel::translated(key));
    }
    env.hotkeys().shortcuts().setMenuItemShortcuts(titles);
}

void VantorelleApp::reopen()
{
    // Both checks are needed: launch shows the icon even when there is no tray, so a visible icon
    // alone doesn't mean there is something to click.
    if (m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        return;
    menu()->popup(QCursor::pos());
}

void VantorelleApp::openTermsWindow()
{
    // An open window is reused and brought forward. After a close, WA_DeleteOnClose deletes it and
    // the guarded pointer turns null, so the next call builds a fresh one with its connections.
    if (!m_terms) {
        m_terms = new TermsView(m_delegate.environment().terms(), *m_delegate.environment().platform().defaults);
        m_terms->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_terms, &TermsView::quitRequested, this, &VantorelleApp::requestQuit);
        connect(m_terms, &TermsView::openOnboardingRequested, this, &VantorelleApp::openOnboardingWindow);
    }
    m_terms->show();
    m_terms->raise();
    m_terms->activateWindow();
}

// Returns true when the window had to give way to the terms. Callers show their window first and
// then call this, so the window may be up for a moment.
bool VantorelleApp::guardTermsFirst(QWidget* window)
{
    if (m_delegate.environment().terms().isAccepted())
        return false;
    Log::app().notice(QStringLiteral("A window opened before the terms of use are accepted: closed, terms shown"));
    openTermsWindow();
    m_delegate.activate();
    // The close waits for the next turn of the event loop, after the caller is done with the
    // window. The guarded pointer covers a window that is deleted before then.
    QPointer<QWidget> guarded(window);
    QTimer::singleShot(0, this, [guarded]() {
        if (guarded)
            guarded->close();
    });
    return true;
}

void VantorelleApp::openOnboardingWindow()
{
    if (!m_onboarding) {
        AppEnvironment& environment = m_delegate.environment();
        OnboardingView::Environment onboarding;
        onboarding.requestQuit = [this]() { requestQuit(); };
        onboarding.clock = environment.platform().clock;
        onboarding.openSettings = environment.platform().openPermissionSettings;
        onboarding.screenshotKeysRow = new ScreenshotKeysWelcomeRow({ environment.hotkeys(),
            *environment.platform().clock, [](const QUrl& link) { Session::openSystemSettings(link); } });
        m_onboarding = new OnboardingView(environment.permissions(), *environment.platform().defaults, onboarding);
        m_onboarding->setWindowFlag(Qt::Window);
        m_onboarding->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_onboarding->show();
    m_onboarding->raise();
    m_onboarding->activateWindow();
    guardTermsFirst(m_onboarding);
}

Defaults::UserDefaults& VantorelleApp::settingsWindowState()
{
    // Made once and kept for the shell's lifetime, so the warm-up and later settings windows share
    // it. With the domain "example" the state goes to "example.windowstate" in the same directory;
    // without defaults of the platform, the standard ones give both names.
    if (!m_windowState) {
        // The window's own state sits beside the app's settings, in a file of its own.
        Defaults::UserDefaults* defaults = m_delegate.environment().platform().defaults;
        const QString directory = defaults ? QFileInfo(defaults->filePath()).absolutePath()
                                           : QFileInfo(Defaults::UserDefaults::standard().filePath()).absolutePath();
        const QString domain = (defaults ? defaults->domain() : Defaults::UserDefaults::standard().domain())
            + QStringLiteral(".windowstate");
        m_windowState = std::make_unique<Defaults::UserDefaults>(directory, domain);
    }
    return *m_windowState;
}

void VantorelleApp::warmUpSettingsWindow()
{
    // With a settings window already open there is nothing left to warm up.
    if (!m_settings)
        SettingsView::warmUp(AreaServices::settings(m_delegate.environment()), settingsWindowState());
}

void VantorelleApp::openSettingsWindow()
{
    if (!m_settings) {
        auto* view = new SettingsView(AreaServices::settings(m_delegate.environment()), settingsWindowState());
        // requestQuit sets the flags before it returns, and they tell the window the outcome:
        // "now" has set m_terminating, "later" leaves m_quitting true, and "cancel" has cleared
        // it. A request during a pending quit also reads as deferred.
        view->requestQuit = [this]() {
            requestQuit();
            if (m_terminating)
                return GeneralSettingsView::QuitAnswer::terminating;
            return m_quitting ? GeneralSettingsView::QuitAnswer::deferred : GeneralSettingsView::QuitAnswer::cancelled;
        };
        m_settings = view;
        m_settings->setWindowFlag(Qt::Window);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    guardTermsFirst(m_settings);
}

void VantorelleApp::quitFromCommand()
{
    if (m_delegate.environment().terms().isAccepted()) {
        // The flag is up just for the duration of the call, which is when the delegate is asked.
        // By the time a "later" reply arrives it is down again, and a quit from elsewhere doesn't
        // carry it.
        HelpActions::quittingFromCommand = true;
        requestQuit();
        HelpActions::quittingFromCommand = false;
    } else {
        requestQuit();
    }
}

void VantorelleApp::requestQuit()
{
    if (m_quitting)
        return;
    // Set before the delegate is asked, so a second request made while it decides, or while its
    // answer is pending, returns at the check above instead of asking twice.
    m_quitting = true;
    switch (m_delegate.applicationShouldTerminate()) {
    case AppDelegate::TerminateReply::now:
        finishQuit();
        return;
    case AppDelegate::TerminateReply::cancel:
        m_quitting = false;
        return;
    // m_quitting stays true until replyToApplicationShouldTerminate brings the answer.
    case AppDelegate::TerminateReply::later:
        return;
    }
}

void VantorelleApp::finishQuit()
{
    // Set first, so that the settings window's quit callback can tell a quit that goes through
    // from one still pending. m_quitting stays true as well, so a request made during the shutdown
    // below is ignored.
    m_terminating = true;
    m_delegate.applicationWillTerminate();
    if (m_tray)
        m_tray->hide();
    // Comes last: the delegate has done its closing work and the icon is hidden before the event
    // loop is told to end.
    QApplication::quit();
}
