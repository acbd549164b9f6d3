#pragma once

#include "App/Settings/PermissionsList.h"

#include <QWidget>

#include <functional>

class PermissionsModel;
class QPushButton;
class QScrollArea;
namespace Async {
class Clock;
}
namespace Defaults {
class UserDefaults;
}

/// The welcome window: the permissions with their live states, the screenshot-keys offer, a relaunch while screen
/// recording is missing, and "Continue" (only once screen recording is granted), which records that onboarding is
/// done, or "Later", which stores nothing so the window comes back at the next launch. On a screen too short for it
/// all, everything above the buttons scrolls.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* windowID = "onboarding";
    static constexpr const char* completedKey = "onboardingCompleted";
    /// The content's width when nothing needs more.
    static constexpr int contentWidth = 640;

    struct Environment {
        /// Asks the app to quit through its normal path (unsaved editors first); returns when the request does.
        std::function<void()> requestQuit;
        /// The screenshot-keys row shown in its own box; none leaves the box out.
        QWidget* screenshotKeysRow = nullptr;
        Async::Clock* clock = nullptr;
        PermissionsList::OpenSettings openSettings;
        /// Brings the app to the front each time the window appears.
        std::function<void()> activate;
    };

    OnboardingView(PermissionsModel& permissions, Defaults::UserDefaults& defaults, Environment environment,
        QWidget* parent = nullptr);

    void continueOnboarding();
    void later();
    void relaunch();

    PermissionsList* permissionsList() const { return m_list; }
    QPushButton* continueButton() const { return m_continue; }
    QWidget* relaunchRow() const { return m_relaunchRow; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followPermissions();
    void fitToContent();

    PermissionsModel& m_permissions;
    Defaults::UserDefaults& m_defaults;
    Environment m_environment;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_footer = nullptr;
    PermissionsList* m_list = nullptr;
    QWidget* m_relaunchRow = nullptr;
    QPushButton* m_continue = nullptr;
};
