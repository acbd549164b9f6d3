#pragma once

#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/AppLanguage.h"

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class RecordingCoordinator;
class ScrollingCoordinator;
class UpdateController;
namespace Defaults {
class UserDefaults;
}

/// The General page: interface language with the relaunch, the login item, and the app's version, tip and About.
class GeneralSettingsView : public ZelvixSettingsForm {
    Q_OBJECT
public:
    /// What a terminate request came to.
    enum class QuitAnswer { terminating, cancelled, deferred };

    GeneralSettingsView(RecordingCoordinator& recording, ScrollingCoordinator& scrolling, UpdateController& updates,
        Defaults::UserDefaults& defaults, std::function<QuitAnswer()> requestQuit, QWidget* parent = nullptr);

    /// The localization the app was started in, read once per process.
    static std::optional<QString> launchedLocalization();
    /// Whether `language` would give another localization than `launched`.
    static bool needsRelaunch(AppLanguage language, const std::optional<QString>& launched);

    bool isBusy() const;
    bool needsRelaunch() const { return needsRelaunch(m_language, m_launched); }

    /// Picks a language as the picker does.
    void setLanguage(AppLanguage language);
    /// Turns the login item on or off as the toggle does.
    void setOpenAtLogin(bool on);
    void relaunchNow();

    QComboBox* languagePicker() const { return m_languagePicker; }
    QWidget* relaunchRow() const { return m_relaunchRow; }
    QLabel* relaunchNote() const { return m_relaunchNote; }
    QPushButton* relaunchButton() const { return m_relaunch; }
    QCheckBox* openAtLoginToggle() const { return m_openAtLogin; }
    QLabel* loginItemErrorLabel() const { return m_loginItemError; }

    /// The localization the page compares with; the one the process started in unless a test sets it.
    std::optional<QString> m_launched;

private:
    void refresh();

    RecordingCoordinator& m_recording;
    ScrollingCoordinator& m_scrolling;
    Defaults::UserDefaults& m_defaults;
    std::function<QuitAnswer()> m_requestQuit;
    AppLanguage m_language;
    QComboBox* m_languagePicker = nullptr;
    QWidget* m_relaunchRow = nullptr;
    QLabel* m_relaunchNote = nullptr;
    QPushButton* m_relaunch = nullptr;
    QCheckBox* m_openAtLogin = nullptr;
    QLabel* m_loginItemError = nullptr;
};
