/*
 * Lets the user type a key combination into a read-only line edit and stores it under one name in
 * GlobalShortcuts. Gaining the focus starts recording, which suspends the global shortcuts and
 * grabs the keyboard; losing it undoes both and shows the stored value again. Key presses in
 * between either act as commands (Esc, Tab, Backspace, Delete) or go through record(), which finds
 * the key, runs the checks and then stores or refuses. A refusal opens an alert and leaves
 * recording on, so m_recording and m_keyboardGrabbed can differ.
 */
#include "Platform/Input/ShortcutRecorderField.h"

#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/X11/QtConnection.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyle>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace Input {

namespace {

bool isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The symbol of an X key code without Shift, read from the display Qt talks to: Qt's own key for Shift+4
// is "$", while the shortcut's key is the 4 key whatever the layout prints on it.
std::optional<quint32> unshiftedKeysym(quint32 nativeScanCode)
{
    // The event's number is wider than an X key code, which has 8 bits: without this check 260
    // would be cut to 4 and looked up as another key. 0 stands for an unknown key code.
    if (nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    xcb_connection_t* connection = X11::qtConnection();
    if (!connection)
        return std::nullopt;
    // The table is allocated for this one lookup and freed before returning, so it follows the
    // layout in use at that moment and nothing has to be refreshed when the layout changes.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return std::nullopt;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(nativeScanCode), 0);
    xcb_key_symbols_free(symbols);
    if (keysym == XCB_NO_SYMBOL)
        return std::nullopt;
    return keysym;
}

} // namespace

ShortcutRecorderField::ShortcutRecorderField(GlobalShortcuts& shortcuts, QString name, QWidget* parent)
    : QLineEdit(parent)
    , m_shortcuts(shortcuts)
    , m_name(std::move(name))
{
    // Read-only keeps QLineEdit from inserting typed characters, and the input method is turned
    // off below so that it does not compose text from the keys to be recorded.
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMinimumWidth(160);
    m_clearAction = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    m_clearAction->setToolTip(tr("Remove Shortcut"));
    // Dropping the focus last ends a running recording through focusOutEvent, after the shortcut
    // has already been removed.
    connect(m_clearAction, &QAction::triggered, this, [this] {
        m_shortcuts.setShortcut(m_name, std::nullopt);
        Q_EMIT recorded(std::nullopt);
        clearFocus();
    });
    m_warningAction = addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::LeadingPosition);
    // While recording, the field shows the prompt, which showStored() would overwrite. Nothing is
    // lost by skipping the update, since stopRecording() calls showStored() itself.
    connect(&m_shortcuts, &GlobalShortcuts::shortcutChanged, this, [this](const QString& key) {
        if (key == m_name && !m_recording)
            showStored();
    });
    connect(&m_shortcuts, &GlobalShortcuts::registrationFailed, this, [this](const QString& key) {
        if (key == m_name && !m_recording)
            showStored();
    });
    showStored();
}

ShortcutRecorderField::~ShortcutRecorderField()
{
    // A field destroyed in the middle of a recording must still give the keyboard back and match
    // its suspend() with a resume(), or the global shortcuts would stay off. GlobalShortcuts
    // therefore has to outlive the field.
    if (m_recording) {
        setKeyboardGrabbed(false);
        m_shortcuts.resume();
    }
}

void ShortcutRecorderField::setKeyboardGrabbed(bool grabbed)
{
    // Another program's grab of a combination would take the key press before it reaches this window: while
    // recording, the window holds the whole keyboard, so every combination arrives and can be checked.
    QWindow* handle = window()->windowHandle();
    if (!handle || m_keyboardGrabbed == grabbed)
        return;
    // The flag records what the window system granted, not what was asked. After a refused grab it
    // stays false, so a later call with true tries again and a call with false has nothing to
    // release.
    m_keyboardGrabbed = grabbed && handle->setKeyboardGrabEnabled(true);
    if (!grabbed)
        handle->setKeyboardGrabEnabled(false);
}

void ShortcutRecorderField::showStored()
{
    const auto stored = m_shortcuts.shortcut(m_name);
    setText(stored ? stored->displayText() : QString());
    setPlaceholderText(tr("Record Shortcut"));
    m_clearAction->setVisible(stored.has_value());
    // A stored shortcut that the desktop would not give us must not look as if it worked.
    const auto failure = stored ? m_shortcuts.registrationFailure(m_name) : std::nullopt;
    // The icon and tooltip depend on `failure`, which is looked up only for a stored shortcut; an
    // empty field therefore shows no warning, although the text below is always built.
    m_warningAction->setVisible(failure.has_value());
    const QString warning = failure && failure->failure == GrabFailure::heldByOtherClient
        ? tr("This shortcut doesn't work: another program is using it.")
        : tr("This shortcut doesn't work on this desktop.");
    m_warningAction->setToolTip(failure ? warning : QString());
    setToolTip(failure ? warning : QString());
}

void ShortcutRecorderField::startRecording()
{
    // Focus and mouse click can both ask for a start. The early return keeps suspend() to one call
    // per recording, matched by the one resume() in stopRecording().
    if (m_recording)
        return;
    m_recording = true;
    m_shortcuts.suspend();
    setKeyboardGrabbed(true);
    setText(QString());
    setPlaceholderText(tr("Press Shortcut"));
    m_clearAction->setVisible(false);
    m_warningAction->setVisible(false);
}

void ShortcutRecorderField::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    setKeyboardGrabbed(false);
    m_shortcuts.resume();
    showStored();
}

void ShortcutRecorderField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    startRecording();
    // startRecording() returns at once when recording went on behind the alert, so the keyboard
    // that refuse() released has to be taken again here. On a fresh start the grab is already held
    // and this call does nothing.
    setKeyboardGrabbed(true); // back from the refusal alert
}

void ShortcutRecorderField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The refusal alert takes the focus for a moment; recording goes on behind it.
    if (m_alert && m_alert->isVisible())
        return;
    stopRecording();
}

void ShortcutRecorderField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // The focus may already be here with recording over, for example after the alert was closed; a
    // click then starts again without a focus change.
    if (hasFocus())
        startRecording();
}

void ShortcutRecorderField::contextMenuEvent(QContextMenuEvent* event)
{
    // Copy and select-all of a read-only field make no sense here; keep the right click quiet.
    event->accept();
}

void ShortcutRecorderField::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    if (m_recording && isModifierKey(event->key()))
        setPlaceholderText(tr("Press Shortcut"));
}

void ShortcutRecorderField::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keys on the number pad carry KeypadModifier. Without removing it, Delete pressed there alone
    // would fail the `modifiers == 0` tests below.
    const int modifiers = int(event->modifiers() & ~Qt::KeypadModifier);
    if (!m_recording) {
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            startRecording();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (isModifierKey(key)) {
        const quint32 mask = maskFromQtModifiers(modifiers);
        QString pending = Input::displayText(-1, mask);
        // Cuts the text from its last plus sign on, which removes the part for the dummy key -1
        // and leaves the modifiers held so far, followed by "+…" as a hint that a key is still
        // awaited.
        pending.chop(pending.size() - pending.lastIndexOf(QLatin1Char('+')));
        setPlaceholderText(mask ? pending + QStringLiteral("+…") : tr("Press Shortcut"));
        return;
    }
    // These command keys count only without modifiers; together with one they fall through to
    // record() like other keys. Each of them moves the focus away, and that is what ends the
    // recording.
    if (modifiers == 0 && key == Qt::Key_Escape) {
        clearFocus();
        return;
    }
    if (modifiers == 0 && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        focusNextPrevChild(key == Qt::Key_Tab);
        return;
    }
    if (modifiers == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        m_shortcuts.setShortcut(m_name, std::nullopt);
        Q_EMIT recorded(std::nullopt);
        clearFocus();
        return;
    }
    record(key, modifiers, event->nativeScanCode());
}

std::optional<int> ShortcutRecorderField::keyCodeFor(int qtKey, quint32 nativeScanCode) const
{
    // The physical key is tried first, because its unshifted symbol does not depend on Shift. Qt's
    // key is the fallback when the key code is 0, has no symbol, or its symbol is not in the key
    // table.
    if (const auto keysym = unshiftedKeysym(nativeScanCode))
        if (const KeyInfo* info = keyForKeysym(*keysym))
            return info->keyCode;
    if (const KeyInfo* info = keyForShiftedQtKey(qtKey))
        return info->keyCode;
    return std::nullopt;
}

bool ShortcutRecorderField::record(int qtKey, int qtModifiers, quint32 nativeScanCode)
{
    const auto keyCode = keyCodeFor(qtKey, nativeScanCode);
    if (!keyCode) {
        refuse(tr("This key can't be used in a shortcut."));
        return false;
    }
    const Shortcut candidate(*keyCode, maskFromQtModifiers(qtModifiers));
    const KeyInfo* info = keyForKeyCode(*keyCode);
    const quint32 strong = ModifierMask::command | ModifierMask::control | ModifierMask::option;
    // Shift alone is not enough for an ordinary key: Shift+4 has none of the `strong` bits and is
    // refused, while Ctrl+4 passes. Keys marked isFunctionKey may stand alone.
    if (!(candidate.modifiers & strong) && !info->isFunctionKey) {
        refuse(tr("“%1” can't be used as a global shortcut: press it together with Ctrl, Alt or Super.")
                   .arg(candidate.displayText()));
        return false;
    }
    if (const auto title = m_shortcuts.menuItemTitle(candidate)) {
        refuse(tr("“%1” is already used by the menu item “%2”.").arg(candidate.displayText(), *title));
        return false;
    }
    // The validator runs last, so it sees only candidates that passed the built-in checks.
    if (m_validator) {
        if (const auto message = m_validator(candidate)) {
            refuse(*message);
            return false;
        }
    }
    m_shortcuts.setShortcut(m_name, candidate);
    Q_EMIT recorded(candidate);
    // With the focus here, clearFocus() leads to focusOutEvent() and from there to
    // stopRecording(). When record() is called on a field without focus, no such event comes and
    // recording is stopped directly.
    if (hasFocus())
        clearFocus();
    else
        stopRecording();
    return true;
}

void ShortcutRecorderField::refuse(const QString& message)
{
    Q_EMIT refused(message);
    // The alert is a window of its own: it needs the keyboard to be answered.
    setKeyboardGrabbed(false);
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, this);
    // The alert deletes itself on closing, and the QPointer m_alert then becomes null, so
    // refusalAlert() never hands out a dangling pointer.
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // If the field has the focus when the alert is finished, recording goes on; otherwise it ends
    // here, because focusOutEvent() skipped stopRecording() while the alert was visible.
    connect(m_alert, &QMessageBox::finished, this, [this] {
        if (!hasFocus())
            stopRecording();
    });
    m_alert->open();
}

} // namespace Input
