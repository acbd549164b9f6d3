#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class AppDelegate;
class MenuBarContent;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TermsView;
namespace Defaults {
class UserDefaults;
}

/// The app's shell: the tray icon with its menu, the terms, welcome and settings windows, the app's commands,
/// and the quit path through the delegate.
class VantorelleApp : public QObject {
    Q_OBJECT
public:
    explicit VantorelleApp(AppDelegate& delegate, QObject* parent = nullptr);
    ~VantorelleApp() override;

    /// Shows the tray icon and the windows the launch state asks for, then runs the delegate's launch.
    void launch();

    /// Asks the delegate whether to quit and quits when it agrees (now or later).
    void requestQuit();
    /// The Quit command: marks the quit as chosen from the menu while the terms are accepted.
    void quitFromCommand();

    /// A start without files while the app already runs: with no tray to click, the menu opens at the pointer.
    void reopen();

    void openTermsWindow();
    void openOnboardingWindow();
    void openSettingsWindow();
    /// The settings window built and drawn once where nobody sees it, then dropped (the launch warm-up).
    void warmUpSettingsWindow();

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* menu() const;
    MenuBarContent* menuContent() const { return m_content; }
    QWidget* termsWindow() const;
    QWidget* settingsWindow() const { return m_settings; }

private:
    void buildMenu();
    Defaults::UserDefaults& settingsWindowState();
    void finishQuit();
    /// Closes a guarded window shown before the terms are accepted and shows the terms instead.
    bool guardTermsFirst(QWidget* window);

    AppDelegate& m_delegate;
    QSystemTrayIcon* m_tray = nullptr;
    MenuBarContent* m_content = nullptr;
    QPointer<TermsView> m_terms;
    QPointer<QWidget> m_onboarding;
    QPointer<QWidget> m_settings;
    /// The settings window's own state (its selected section), made with the first settings window.
    std::unique_ptr<Defaults::UserDefaults> m_windowState;
    bool m_quitting = false;
    bool m_terminating = false;
};
