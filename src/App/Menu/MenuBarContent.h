#pragma once

#include "App/Menu/MenuBarModel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CaptureCoordinator;
class CaptureOpener;
class ClipboardHistory;
class ClipboardMenu;
class DiagnosticsModel;
class HistoryPanelController;
class MenuBarAppearance;
class MicrophoneList;
class PinBoard;
class QAction;
class QMenu;
class RecordingAudioMenu;
class RecordingPreferencesStore;
class TermsAcceptance;
class UpdateController;

/// The tray menu: `MenuBarModel::entries` of the services' current state, as a QMenu. The menu is filled each
/// time it is about to show and again when an observed state changes while it is open; the images are put on
/// after each fill. Every pick runs once the menu has closed. GUI thread only.
class MenuBarContent : public QObject {
    Q_OBJECT
public:
    /// The services the menu reads and calls; none is owned.
    struct Services {
        CaptureCoordinator& capture;
        PinBoard& pins;
        ClipboardHistory& clipboard;
        HistoryPanelController& historyPanel;
        RecordingCoordinator& recording;
        RecordingPreferencesStore& recordingPreferences;
        MicrophoneList& microphones;
        ScrollingCoordinator& scrolling;
        DiagnosticsModel& diagnostics;
        UpdateController& updates;
        TermsAcceptance& terms;
        CaptureOpener& opener;
    };

    /// What the shell does for the menu.
    struct Actions {
        /// Opens the window "terms" or "onboarding".
        std::function<void(const QString& identifier)> openWindow = [](const QString&) {};
        std::function<void()> openSettings = []() {};
        /// Brings the app to the front.
        std::function<void()> activate = []() {};
        /// The application's terminate request; returns when it was answered (also when refused or deferred).
        std::function<void()> terminate = []() {};
        /// A modal message; `failure` gives it the warning look.
        std::function<void(const QString& message, const QString& text, bool failure)> alert;
        /// The update controller's state and its check.
        std::function<bool()> updateWaiting = []() { return false; };
        std::function<bool()> updatesConfigured = []() { return false; };
        std::function<void()> checkForUpdates = []() {};
    };

    MenuBarContent(Services services, Actions actions, MenuBarAppearance& appearance, QObject* parent = nullptr);
    ~MenuBarContent() override;

    QMenu* menu() const { return m_menu; }
    /// The state the next fill shows.
    MenuBarModel::MenuBarState state() const;
    /// Replaces the menu's items by the current ones and decorates them.
    void fill();
    /// Runs what picking an item with `command` does.
    void perform(MenuBarModel::MenuCommand command);

    /// Puts the log on the clipboard and says whether that worked.
    void copyDiagnostics();

    /// The items' key hints, as the app's shortcuts would have them (Ctrl+O, Ctrl+, and Ctrl+Q).
    static QKeySequence keySequence(MenuBarModel::KeyHint hint);


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addEntries(QMenu* menu, const QList<MenuBarModel::MenuEntry>& entries);
    QAction* addItem(QMenu* menu, const MenuBarModel::MenuEntry& entry);
    void placeSubmenu(QMenu* parent, QMenu* submenu, const MenuBarModel::MenuEntry& entry);
    void stateChanged();
    void decorate(QMenu* menu);

    Services m_services;
    Actions m_actions;
    MenuBarAppearance& m_appearance;
    QMenu* m_menu;
    QMenu* m_help;
    QMenu* m_audioSubmenu;
    QMenu* m_clipboardSubmenu;
    RecordingAudioMenu* m_audio;
    ClipboardMenu* m_clipboard;
    bool m_fillQueued = false;
};
