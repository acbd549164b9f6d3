#pragma once

#include "App/Recording/RecordingCoordinator.h"
#include "App/Scrolling/ScrollingCoordinator.h"

#include <QList>
#include <QString>

/// What the tray menu shows, as a pure function of the state it observes: no widgets, no services. The Qt side
/// (`MenuBarContent`) reads a `MenuBarState` from the services at each fill and turns the entries into actions.
namespace MenuBarModel {

/// Everything the menu reads, taken at one moment.
struct MenuBarState {
    bool termsAccepted = false;
    bool updateWaiting = false;
    bool updatesConfigured = false;
    ScrollingCoordinator::State scrolling = ScrollingCoordinator::State::idle;
    RecordingCoordinator::State recording = RecordingCoordinator::State::idle;
    bool isPaused = false;
    int pinCount = 0;
    int clickThroughCount = 0;
};

/// What picking an item does; the Qt side maps each to one call on a service.
enum class MenuCommand {
    none,
    installUpdate,
    checkForUpdates,
    captureArea,
    captureWindow,
    captureFullScreen,
    scrolling, // by the scrolling state read when picked: see `scrollingAction`
    cancelScrolling,
    toggleRecording,
    togglePause,
    restartRecording,
    discardRecording,
    captureText,
    captureAndPin,
    makePinsClickable,
    closeAllPins,
    open,
    settings,
    guide,
    about,
    permissions,
    reportProblem,
    copyDiagnostics,
    tip,
    privacy,
    termsPage,
    termsWindow,
    quit, // the full menu's Quit: sets the quit-from-command flag around the terminate request
    quitBeforeTerms, // the short menu's Quit: the flag stays as it is
};

enum class EntryKind {
    item,
    separator,
    submenu,
    audioMenu, // the Audio submenu, filled by `RecordingAudioMenu`
    clipboardMenu, // the clipboard history submenu, filled by `ClipboardMenu`
};

/// The three key hints the menu shows; no other item has one.
enum class KeyHint { none, open, settings, quit };

struct MenuEntry {
    EntryKind kind = EntryKind::item;
    /// The English title, the translation key in the "MenuBarContent" context; empty for a separator.
    const char* key = "";
    /// Filled into the translated title's %1 (the guide item's display name).
    QString argument;
    /// The image's symbol name; empty for none.
    QString symbol;
    bool enabled = true;
    KeyHint keyHint = KeyHint::none;
    MenuCommand command = MenuCommand::none;
    QList<MenuEntry> children; // a submenu's entries

    /// The title as shown: translated, with the argument filled in.
    QString title() const;
};

/// The entries of the menu for one state, in order.
QList<MenuEntry> entries(const MenuBarState& state);

/// What the scrolling item does when picked in `state`.
enum class ScrollingAction { start, cancelSelection, finish, nothing };
ScrollingAction scrollingAction(ScrollingCoordinator::State state);

/// The translation context of every menu title (the images match the same translations).
inline constexpr const char* context = "MenuBarContent";

/// A title key translated in the menu's context.
QString translated(const char* key);

} // namespace MenuBarModel
