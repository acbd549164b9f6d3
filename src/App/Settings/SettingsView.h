#pragma once

#include "App/Settings/GeneralSettingsView.h"
#include "App/Settings/SettingsSection.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CapturePreferencesStore;
class ClipboardHistory;
class EditorCoordinator;
class HotkeyCenter;
class PermissionsModel;
class QLabel;
class QListWidget;
class RecordingCoordinator;
class RecordingPreferencesStore;
class ScrollingCoordinator;
class UpdateController;
namespace Async {
class Clock;
}
namespace Defaults {
class UserDefaults;
}
namespace FileManager {
class FileManager;
}

/// The settings window: the sidebar of sections and, beside it, the selected section's header and page. The
/// page is built afresh each time its section is selected. Which section is selected is the window's only state,
/// kept in `windowState` (not in the app's settings).
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* selectedSectionKey = "settings.selectedSection";

    /// The services the pages read and change; none is owned.
    struct Services {
        RecordingCoordinator& recording;
        ScrollingCoordinator& scrolling;
        UpdateController& updates;
        /// The app's settings (the General page's language and login item).
        Defaults::UserDefaults& defaults;
        CapturePreferencesStore& capturePreferences;
        EditorCoordinator& editors;
        FileManager::FileManager& fileManager;
        RecordingPreferencesStore& recordingPreferences;
        ClipboardHistory& clipboard;
        PermissionsModel& permissions;
        HotkeyCenter& hotkeys;
        Async::Clock& clock;
        /// Brings the app to the front, as the window shows; may be empty.
        std::function<void()> activate;
    };

    SettingsView(Services services, Defaults::UserDefaults& windowState, QWidget* parent = nullptr);

    /// Builds one window, lays it out and draws it into an image, then drops it: what the first opening would load
    /// while the user waits (code, styles, fonts, symbols) is loaded ahead. Each opening makes a window anew anyway.
    static void warmUp(const Services& services, Defaults::UserDefaults& windowState);

    /// Raw value of the selected section as stored ("general" when nothing is stored or it is not a text).
    QString selectedID() const;
    /// The section the stored value names, else General; never empty.
    std::optional<SettingsSection> selection() const { return selectedSection(); }
    /// Stores a section's raw value; an empty selection is ignored.
    void setSelection(std::optional<SettingsSection> section);
    SettingsSection selectedSection() const;

    /// Asks the app to quit and says what came of it (the General page's relaunch).
    std::function<GeneralSettingsView::QuitAnswer()> requestQuit;

    QListWidget* sidebar() const { return m_sidebar; }
    QWidget* page() const { return m_page; }
    QLabel* headerTitle() const { return m_title; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelectedSection();
    QWidget* makePage(SettingsSection section);

    Services m_services;
    Defaults::UserDefaults& m_windowState;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPointer<QWidget> m_page;
};
