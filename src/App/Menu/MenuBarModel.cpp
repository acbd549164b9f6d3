/*
 * Describes the tray menu as plain data: `entries` turns a snapshot of the state into an ordered
 * list, touching no widget and changing no service. Titles stay untranslated keys until
 * `MenuEntry::title` is called, so each fill uses the language of that moment. `scrollingAction`
 * settles what the one scrolling item does in each state and has to agree with the titles
 * `entries` gives it.
 */
#include "App/Menu/MenuBarModel.h"

#include "CoreKit/AppInfo.h"

#include <QCoreApplication>

namespace MenuBarModel {

namespace {

using Recording = RecordingCoordinator::State;
using Scrolling = ScrollingCoordinator::State;

// Expects a key wrapped in QT_TRANSLATE_NOOP: the macro yields the text unchanged but lets lupdate
// find it. `kind` keeps its default, which callers overwrite for entries that open a submenu.
MenuEntry item(const char* key, const char* symbol, MenuCommand command, bool enabled = true)
{
    MenuEntry entry;
    entry.key = key;
    entry.symbol = QString::fromLatin1(symbol);
    entry.command = command;
    entry.enabled = enabled;
    return entry;
}

// Only the kind matters: `addEntries` reads nothing else of a separator.
MenuEntry separator()
{
    MenuEntry entry;
    entry.kind = EntryKind::separator;
    return entry;
}

// Takes and returns a copy, so it can wrap `item` in the middle of a list.
MenuEntry withKey(MenuEntry entry, KeyHint hint)
{
    entry.keyHint = hint;
    return entry;
}

QList<MenuEntry> helpEntries()
{
    MenuEntry guide = item(QT_TRANSLATE_NOOP("MenuBarContent", "%1 Help"), "book.closed", MenuCommand::guide);
    // `title` puts this in place of %1 after translating, so a translation may move the name to
    // where its grammar wants it.
    guide.argument = AppInfo::displayName();
    return {
        guide,
        item(QT_TRANSLATE_NOOP("MenuBarContent", "About Vantorelle"), "info.circle", MenuCommand::about),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Permissions…"), "lock.shield", MenuCommand::permissions),
        separator(),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Report a Problem…"), "exclamationmark.bubble",
            MenuCommand::reportProblem),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Copy Diagnostics"), "doc.on.doc", MenuCommand::copyDiagnostics),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Buy Me a Coffee"), "cup.and.heat.waves", MenuCommand::tip),
        separator(),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Privacy"), "hand.raised", MenuCommand::privacy),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Terms of Use"), "doc.text", MenuCommand::termsPage),
    };
}

// Used only while a recording runs. Both forms of the first entry send `togglePause`; the flag
// changes just the title and symbol.
QList<MenuEntry> recordingControls(bool paused)
{
    return {
        paused ? item(QT_TRANSLATE_NOOP("MenuBarContent", "Resume Recording"), "play.circle", MenuCommand::togglePause)
               : item(QT_TRANSLATE_NOOP("MenuBarContent", "Pause Recording"), "pause.circle", MenuCommand::togglePause),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Restart Recording…"), "arrow.counterclockwise.circle",
            MenuCommand::restartRecording),
        item(QT_TRANSLATE_NOOP("MenuBarContent", "Discard Recording…"), "trash", MenuCommand::discardRecording),
    };
}

} // namespace

// `context` has to match the "MenuBarContent" named in the QT_TRANSLATE_NOOP marks. Without a
// match Qt returns the key itself, so the English text shows.
QString translated(const char* key)
{
    return QCoreApplication::translate(context, key);
}

QString MenuEntry::title() const
{
    const QString text = translated(key);
    // Tests for null, not empty: `arg` on a text without a placeholder would log a warning, so
    // entries that never set an argument skip it.
    return argument.isNull() ? text : text.arg(argument);
}

// The list's order is the menu's order. Each optional block brings its own separator, so leaving
// one out never puts two separators together.
QList<MenuEntry> entries(const MenuBarState& state)
{
    // Nothing else in the state counts before acceptance: even with an update waiting, the list is
    // these three rows.
    if (!state.termsAccepted) {
        return {
            item(QT_TRANSLATE_NOOP("MenuBarContent", "Terms of Use…"), "doc.text", MenuCommand::termsWindow),
            separator(),
            withKey(item(QT_TRANSLATE_NOOP("MenuBarContent", "Quit Vantorelle"), "power", MenuCommand::quitBeforeTerms),
                KeyHint::quit),
        };
    }

    QList<MenuEntry> menu;
    if (state.updateWaiting) {
        menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Install Update…"), "arrow.down.circle",
            MenuCommand::installUpdate);
        menu << separator();
    }
    menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Capture Area"), "viewfinder", MenuCommand::captureArea);
    menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Capture Window"), "macwindow", MenuCommand::captureWindow);
    menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Capture Full Screen"), "display", MenuCommand::captureFullScreen);

    // A recording and a scrolling capture exclude each other: each main item is dimmed while the other flow runs.
    const bool scrollingCapturing = state.scrolling == Scrolling::capturing;
    // With the recorder idle, `selecting` leaves "Scrolling Capture" enabled, `capturing` gives an
    // enabled "Finish Scrolling Capture", and `finishing` dims the first title again. A recorder
    // in any state but idle dims the item in all of them.
    const bool scrollingDisabled = state.scrolling == Scrolling::finishing || state.recording != Recording::idle;
    menu << (scrollingCapturing
            ? item(QT_TRANSLATE_NOOP("MenuBarContent", "Finish Scrolling Capture"), "checkmark.circle",
                MenuCommand::scrolling, !scrollingDisabled)
            : item(QT_TRANSLATE_NOOP("MenuBarContent", "Scrolling Capture"), "arrow.down.document",
                MenuCommand::scrolling, !scrollingDisabled));
    // Needed only here: during selection the main item itself cancels.
    if (scrollingCapturing)
        menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Cancel Scrolling Capture"), "xmark.circle",
            MenuCommand::cancelScrolling);
    menu << separator();

    const bool recording = state.recording == Recording::recording;
    // From the recorder's side only `finishing` dims the item, so a running recording can be
    // stopped. Any scrolling state but idle dims it, the selection included.
    const bool recordDisabled = state.recording == Recording::finishing || state.scrolling != Scrolling::idle;
    menu << (recording ? item(QT_TRANSLATE_NOOP("MenuBarContent", "Stop Recording"), "stop.circle",
                             MenuCommand::toggleRecording, !recordDisabled)
                       : item(QT_TRANSLATE_NOOP("MenuBarContent", "Record Screen"), "record.circle",
                             MenuCommand::toggleRecording, !recordDisabled));
    if (recording) {
        menu << recordingControls(state.isPaused);
    } else {
        // Takes the place of the recording controls whenever no recording runs. It is dimmed while
        // one is finishing, though not by a scrolling capture.
        MenuEntry audio = item(QT_TRANSLATE_NOOP("MenuBarContent", "Audio"), "speaker.wave.2", MenuCommand::none,
            state.recording == Recording::idle);
        audio.kind = EntryKind::audioMenu;
        menu << audio;
    }
    menu << separator();

    menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Capture Text (OCR)"), "text.viewfinder", MenuCommand::captureText);
    menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Capture and Pin"), "pin", MenuCommand::captureAndPin);
    MenuEntry clipboard
        = item(QT_TRANSLATE_NOOP("MenuBarContent", "Clipboard History"), "doc.on.clipboard", MenuCommand::none);
    clipboard.kind = EntryKind::clipboardMenu;
    menu << clipboard;
    // With two pins, neither of them click-through, "Make Pins Clickable" is dimmed and "Close All
    // Pins" enabled; with no pins both are left out.
    if (state.pinCount >= 1) {
        menu << separator();
        menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Make Pins Clickable"), "hand.point.up",
            MenuCommand::makePinsClickable, state.clickThroughCount > 0);
        menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Close All Pins"), "pin.slash", MenuCommand::closeAllPins);
    }
    menu << separator();

    menu << withKey(item(QT_TRANSLATE_NOOP("MenuBarContent", "Open…"), "folder", MenuCommand::open), KeyHint::open);
    menu << withKey(item(QT_TRANSLATE_NOOP("MenuBarContent", "Settings…"), "gearshape", MenuCommand::settings),
        KeyHint::settings);
    if (state.updatesConfigured)
        menu << item(QT_TRANSLATE_NOOP("MenuBarContent", "Check for Updates…"), "arrow.triangle.2.circlepath",
            MenuCommand::checkForUpdates);
    MenuEntry help = item(QT_TRANSLATE_NOOP("MenuBarContent", "Help"), "questionmark.circle", MenuCommand::none);
    // The only entry of this kind and the only one with children. It must stay so, as the menu
    // keeps a single QMenu for it.
    help.kind = EntryKind::submenu;
    help.children = helpEntries();
    menu << help;
    menu << separator();
    // Same title, symbol and key as in the short menu but another command, since only this one
    // marks the quit as coming from a command.
    menu << withKey(item(QT_TRANSLATE_NOOP("MenuBarContent", "Quit Vantorelle"), "power", MenuCommand::quit),
        KeyHint::quit);
    return menu;
}

// Called at the moment of the pick, with the state of that moment.
ScrollingAction scrollingAction(ScrollingCoordinator::State state)
{
    switch (state) {
    case Scrolling::idle:
        return ScrollingAction::start;
    case Scrolling::selecting:
        return ScrollingAction::cancelSelection;
    case Scrolling::capturing:
        return ScrollingAction::finish;
    case Scrolling::finishing:
        return ScrollingAction::nothing;
    }
    // Reached only by a value outside the enumerators; without it the function could end without
    // returning.
    return ScrollingAction::nothing;
}

} // namespace MenuBarModel
