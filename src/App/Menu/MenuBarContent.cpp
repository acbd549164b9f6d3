/*
 * Turns the entry list that MenuBarModel computes from the services' state into a QMenu and
 * carries out the picked command. Opening the menu leads through aboutToShow to `fill`, which
 * clears it, rebuilds it with `addEntries` and has it decorated; a service's signal leads there
 * through `stateChanged`, but only while the menu is open. A pick, by mouse or through
 * `eventFilter`, reaches `perform` one turn of the event loop later. The submenus live as long as
 * the menu itself: a fill puts them back in place instead of making new ones.
 */
#include "App/Menu/MenuBarContent.h"

#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/CaptureOpener.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Help/HelpActions.h"
#include "App/Help/UpdateController.h"
#include "App/Menu/ClipboardMenu.h"
#include "App/Menu/MenuBarAppearance.h"
#include "App/Menu/RecordingAudioMenu.h"
#include "CoreKit/Log.h"
#include "CoreKit/TermsAcceptance.h"
#include "PinKit/PinBoard.h"
#include "Platform/Async/Run.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

using MenuBarModel::EntryKind;
using MenuBarModel::KeyHint;
using MenuBarModel::MenuCommand;
using MenuBarModel::MenuEntry;

namespace {

/// The reason the flows write into their log lines for what the menu asks of them.
QString byTheMenu()
{
    return QStringLiteral("the menu");
}

// Stands in for `Actions::alert` when the shell gives none. `exec` runs its own event loop, so the
// caller goes on only after the box is dismissed.
void showMessageBox(const QString& message, const QString& text, bool failure)
{
    QMessageBox box(failure ? QMessageBox::Warning : QMessageBox::NoIcon, QString(), message, QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}

} // namespace

// The closing `fill` already calls `updateWaiting` and `updatesConfigured`, so both must be
// callable when this object is made. It also places all three submenus, which is why it comes
// after they exist.
MenuBarContent::MenuBarContent(Services services, Actions actions, MenuBarAppearance& appearance, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_actions(std::move(actions))
    , m_appearance(appearance)
    , m_menu(new QMenu())
{
    // The one action without a default in `Actions`, hence the one tested here. Any other callable
    // handed over empty would throw std::bad_function_call when called.
    if (!m_actions.alert)
        m_actions.alert = showMessageBox;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Submenus are made once, as children of the menu: that parent link is how the images find the top.
    m_help = new QMenu(m_menu);
    m_audioSubmenu = new QMenu(m_menu);
    m_audioSubmenu->setObjectName(QStringLiteral("audioMenu"));
    m_clipboardSubmenu = new QMenu(m_menu);
    m_clipboardSubmenu->setObjectName(QStringLiteral("clipboardMenu"));
    // A pointer for the lambda below: `services` is this constructor's own copy and is gone when
    // it returns, while the coordinator it refers to stays.
    RecordingCoordinator* recording = &services.recording;
    m_audio = new RecordingAudioMenu(services.recordingPreferences, services.microphones,
        [recording](std::optional<MicrophoneChoice> choice) { recording->setMicrophone(std::move(choice)); }, this);
    m_clipboard = new ClipboardMenu(services.clipboard, services.historyPanel, this);
    // Connected ahead of `attach`, so that a `filled` emitted during it would be decorated too.
    connect(m_audio, &RecordingAudioMenu::filled, this, &MenuBarContent::decorate);
    connect(m_clipboard, &ClipboardMenu::filled, this, &MenuBarContent::decorate);
    m_audio->attach(m_audioSubmenu);
    m_clipboard->attach(m_clipboardSubmenu);

    // The signal comes before the menu appears, so what the user sees is the state at the moment
    // of opening.
    connect(m_menu, &QMenu::aboutToShow, this, &MenuBarContent::fill);
    // The open menu, or one of its submenus, has the keyboard.
    for (QMenu* menu : {m_menu, m_help, m_audioSubmenu, m_clipboardSubmenu})
        menu->installEventFilter(this);
    // aboutToShow has no argument, so each lambda carries the submenu it stands for.
    for (QMenu* submenu : {m_help, m_audioSubmenu, m_clipboardSubmenu})
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu]() { decorate(submenu); });

    // Whatever these signals carry is ignored: the slot only asks for a fill, and the fill reads
    // the whole state afresh.
    connect(&services.terms, &TermsAcceptance::isAcceptedChanged, this, &MenuBarContent::stateChanged);
    connect(&services.pins, &PinBoard::countChanged, this, &MenuBarContent::stateChanged);
    connect(&services.pins, &PinBoard::clickThroughCountChanged, this, &MenuBarContent::stateChanged);
    connect(&services.scrolling, &ScrollingCoordinator::stateChanged, this, &MenuBarContent::stateChanged);
    connect(&services.recording, &RecordingCoordinator::stateChanged, this, &MenuBarContent::stateChanged);
    connect(&services.updates, &UpdateController::updateWaitingChanged, this, &MenuBarContent::stateChanged);
    // Gives `menu()` its items before the first aboutToShow.
    fill();
}

MenuBarContent::~MenuBarContent()
{
    // The menu has no parent, so it is deleted here and takes its three submenus along. `m_audio`
    // and `m_clipboard` are children of this object and go later, in QObject's destructor, so they
    // outlive the menus they were attached to.
    delete m_menu;
}

// Read anew on each call; nothing is cached. The two update flags come from `m_actions`, while
// `m_services.updates` only supplies the signal that one of them changed.
MenuBarModel::MenuBarState MenuBarContent::state() const
{
    MenuBarModel::MenuBarState state;
    state.termsAccepted = m_services.terms.isAccepted();
    state.updateWaiting = m_actions.updateWaiting();
    state.updatesConfigured = m_actions.updatesConfigured();
    state.scrolling = m_services.scrolling.state();
    state.recording = m_services.recording.state();
    state.isPaused = m_services.recording.isPaused();
    state.pinCount = m_services.pins.count();
    state.clickThroughCount = m_services.pins.clickThroughCount();
    return state;
}

void MenuBarContent::stateChanged()
{
    // A closed menu is filled when it next opens; an open one now, but never inside a pick's own handler.
    if (!m_menu->isVisible() || m_fillQueued)
        return;
    // Collapses a burst into one fill: if the pin count and the click-through count change in the
    // same turn, the second signal finds the flag set and returns.
    m_fillQueued = true;
    QTimer::singleShot(0, this, [this]() {
        // Cleared before the fill, so a change signalled during it can queue another. Visibility
        // is tested again because the menu may have closed since the timer was set.
        m_fillQueued = false;
        if (m_menu->isVisible())
            fill();
    });
}

void MenuBarContent::fill()
{
    // Deletes the actions `addItem` made, as the menu owns them. Each submenu's menuAction belongs
    // to the submenu, so it is merely taken out and can be added again.
    m_menu->clear();
    addEntries(m_menu, MenuBarModel::entries(state()));
    decorate(m_menu);
}

// Shared by `fill`, the submenus' aboutToShow and the two `filled` signals, so a submenu that
// fills itself gets its images by the same path as the main menu.
void MenuBarContent::decorate(QMenu* menu)
{
    m_appearance.decorate(menu);
}

// Adds the entries in list order, calling itself for an entry's children.
void MenuBarContent::addEntries(QMenu* menu, const QList<MenuEntry>& entries)
{
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case EntryKind::separator:
            menu->addSeparator();
            break;
        case EntryKind::item:
            addItem(menu, entry);
            break;
        case EntryKind::submenu:
            // Clearing the main menu doesn't empty this one, so without this line its items would
            // double at each fill. Every entry of this kind uses the same `m_help`, so a list can
            // hold just one: a second would replace the first one's children.
            m_help->clear();
            addEntries(m_help, entry.children);
            placeSubmenu(menu, m_help, entry);
            break;
        case EntryKind::audioMenu:
            // Only placed here: the items inside come from `m_audio`, as those of the clipboard
            // submenu come from `m_clipboard`.
            placeSubmenu(menu, m_audioSubmenu, entry);
            break;
        case EntryKind::clipboardMenu:
            placeSubmenu(menu, m_clipboardSubmenu, entry);
            break;
        }
    }
}

QAction* MenuBarContent::addItem(QMenu* menu, const MenuEntry& entry)
{
    QAction* action = menu->addAction(entry.title());
    // The label's own image; it shows once the tray menu is decorated (the short menu keeps it hidden).
    action->setIcon(MenuBarAppearance::symbolImage(entry.symbol, menu));
    action->setIconVisibleInMenu(false);
    action->setEnabled(entry.enabled);
    if (entry.keyHint != KeyHint::none) {
        // Shown as the item's key; `eventFilter` makes it act while the menu is open. Qt matches no shortcut of an
        // action that lives only in a menu of its own, so it is no key of the app's windows or the desktop.
        action->setShortcut(keySequence(entry.keyHint));
        action->setShortcutContext(Qt::WidgetShortcut);
        // A tray menu counts as a context menu, where Qt hides key hints unless told otherwise.
        action->setShortcutVisibleInContextMenu(true);
    }
    // Copied out because `entry` refers into a temporary list that is gone once `fill` has added
    // it, long before a pick.
    const MenuCommand command = entry.command;
    connect(action, &QAction::triggered, this, [this, command]() {
        // The menu closes first: a capture must not see it, and a modal alert must not run inside its loop.
        QTimer::singleShot(0, this, [this, command]() { perform(command); });
    });
    return action;
}

// Looks only through the main menu's items, whichever of the four menus has the keyboard: Ctrl+O
// works with the Help submenu open as well. Returning true keeps the key from the menu's own
// handling.
bool MenuBarContent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_menu->isVisible())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys of the numeric keypad carry an extra modifier that would make the comparison fail.
    // Ctrl+Q gives Ctrl plus Key_Q, equal to the sequence `keySequence` returns for
    // `KeyHint::quit`.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    for (QAction* action : m_menu->actions()) {
        if (action->shortcut().isEmpty() || action->shortcut() != pressed || !action->isVisible())
            continue;
        // A dimmed item does nothing, yet its key still counts as handled.
        if (action->isEnabled()) {
            // As a click would: the menu closes, then the item acts.
            m_menu->hide();
            action->trigger();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarContent::placeSubmenu(QMenu* parent, QMenu* submenu, const MenuEntry& entry)
{
    // Also sets the text of the submenu's menuAction, so the title follows the current translation
    // at each fill.
    submenu->setTitle(entry.title());
    QAction* item = submenu->menuAction();
    // The action survives from fill to fill, so its symbol is set once. Later fills skip this and
    // leave an image that decoration has made visible as it is.
    if (item->icon().isNull()) {
        item->setIcon(MenuBarAppearance::symbolImage(entry.symbol, parent));
        item->setIconVisibleInMenu(false);
    }
    item->setEnabled(entry.enabled);
    parent->addAction(item);
}

// `KeyHint::none` falls out of the switch to an empty sequence.
QKeySequence MenuBarContent::keySequence(KeyHint hint)
{
    switch (hint) {
    case KeyHint::open:
        return QKeySequence(Qt::CTRL | Qt::Key_O);
    case KeyHint::settings:
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    case KeyHint::quit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    case KeyHint::none:
        break;
    }
    return {};
}

// Works on the services' state at the time of the call, which may have moved on since the menu was
// filled.
void MenuBarContent::perform(MenuCommand command)
{
    Services& s = m_services;
    switch (command) {
    // The command of entries that open a submenu; `placeSubmenu` connects no pick for them.
    case MenuCommand::none:
        return;
    case MenuCommand::installUpdate:
    case MenuCommand::checkForUpdates:
        m_actions.checkForUpdates();
        return;
    case MenuCommand::captureArea:
        s.capture.startAreaCapture();
        return;
    case MenuCommand::captureWindow:
        s.capture.startWindowCapture();
        return;
    case MenuCommand::captureFullScreen:
        s.capture.startFullScreenCapture();
        return;
    case MenuCommand::scrolling:
        // Asks for the state again instead of trusting the title that was picked. While an area is
        // being selected the item still reads "Scrolling Capture", and picking it cancels the
        // selection.
        switch (MenuBarModel::scrollingAction(s.scrolling.state())) {
        case MenuBarModel::ScrollingAction::start:
            s.scrolling.start();
            return;
        case MenuBarModel::ScrollingAction::cancelSelection:
            // A callable that may be empty, and calling an empty std::function throws.
            if (s.scrolling.cancelSelection)
                s.scrolling.cancelSelection();
            return;
        case MenuBarModel::ScrollingAction::finish:
            s.scrolling.finish(byTheMenu());
            return;
        case MenuBarModel::ScrollingAction::nothing:
            return;
        }
        return;
    case MenuCommand::cancelScrolling:
        s.scrolling.stop(byTheMenu());
        return;
    case MenuCommand::toggleRecording:
        s.recording.toggle(byTheMenu());
        return;
    case MenuCommand::togglePause:
        s.recording.togglePause(byTheMenu());
        return;
    case MenuCommand::restartRecording:
        Async::spawn(Log::app(), QStringLiteral("Recording restart"), s.recording.restart(byTheMenu()));
        return;
    case MenuCommand::discardRecording:
        Async::spawn(Log::app(), QStringLiteral("Recording discard"), s.recording.discard(byTheMenu()));
        return;
    case MenuCommand::captureText:
        s.capture.startTextCapture();
        return;
    case MenuCommand::captureAndPin:
        s.capture.startPinCapture();
        return;
    case MenuCommand::makePinsClickable:
        s.pins.makePinsClickable();
        return;
    case MenuCommand::closeAllPins:
        s.pins.closeAll();
        return;
    case MenuCommand::open:
        s.opener.showOpenPanel();
        return;
    case MenuCommand::settings:
        m_actions.activate();
        m_actions.openSettings();
        return;
    case MenuCommand::guide:
        HelpActions::openSitePage(QStringLiteral("/guida"), QStringLiteral("/en/guide"));
        return;
    case MenuCommand::about:
        HelpActions::showAboutPanel();
        return;
    case MenuCommand::permissions:
        m_actions.openWindow(QStringLiteral("onboarding"));
        m_actions.activate();
        return;
    case MenuCommand::reportProblem:
        HelpActions::reportProblem(s.diagnostics);
        return;
    case MenuCommand::copyDiagnostics:
        copyDiagnostics();
        return;
    case MenuCommand::tip:
        HelpActions::openTipPage();
        return;
    case MenuCommand::privacy:
        HelpActions::openSitePage(QStringLiteral("/privacy"), QStringLiteral("/en/privacy"));
        return;
    case MenuCommand::termsPage:
        HelpActions::openSitePage(QStringLiteral("/condizioni"), QStringLiteral("/en/terms"));
        return;
    case MenuCommand::termsWindow:
        m_actions.openWindow(QStringLiteral("terms"));
        m_actions.activate();
        return;
    case MenuCommand::quit:
        // True only for the length of the terminate call. That call returns even when the request
        // is refused, so a refused quit doesn't leave the flag set.
        HelpActions::quittingFromCommand = true;
        m_actions.terminate();
        HelpActions::quittingFromCommand = false;
        return;
    // From the short menu before the terms are accepted; it leaves `quittingFromCommand`
    // untouched.
    case MenuCommand::quitBeforeTerms:
        m_actions.terminate();
        return;
    }
}

void MenuBarContent::copyDiagnostics()
{
    const bool copied = m_services.diagnostics.copyLog();
    // Ahead of either alert, so the app is asked to the front before a modal message waits for an
    // answer.
    m_actions.activate();
    if (copied) {
        m_actions.alert(tr("Diagnostics copied"), tr("Paste them into an email to %1.").arg(HelpActions::supportAddress()), false);
        return;
    }
    // Saying "copied" over an empty or unchanged clipboard would send the user off with nothing to paste.
    m_services.diagnostics.log(QStringLiteral("Diagnostics: not copied, the log or the clipboard couldn't be used"));
    m_actions.alert(tr("Diagnostics couldn't be copied"),
        tr("Vantorelle couldn't read its log or put it on the clipboard. Try again in a moment."), true);
}
