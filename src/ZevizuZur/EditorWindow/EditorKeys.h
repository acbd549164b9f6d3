#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <optional>

class QKeyEvent;

/// The editor window's own Ctrl shortcuts, decided before the menus and the canvas see the key.
namespace EditorKeys {

/// What a handled key does.
enum class Effect {
    // While a text is edited in place.
    typingUndo,
    typingRedo,
    textCut,
    textCopy,
    textPaste,
    textSelectAll,
    /// Handled and nothing done: Ctrl+Shift+X, C, V, A in a text.
    swallow,
    // The window's table.
    undo,
    redo,
    save,
    copy,
    close,
    fit,
    actualSize,
    zoomIn,
    zoomOut,
};

/// The key as the table reads it: the key's character without modifiers, lower-cased ("z", "=", "+", "1");
/// empty when the key has none. On a non-Latin layout a letter key gives the Latin letter that `latinFallback`
/// finds for it, as the application's own shortcuts do.
QString keyText(const QKeyEvent& event);
/// Finds the Latin letter of a key on the keyboard's layouts; none when there is none. Asks the X server unless
/// replaced (tests).
extern std::function<std::optional<QString>(const QKeyEvent&)> latinFallback;

/// The effect of `key` with `modifiers`; none when the key is not the window's (it goes on to the menus and
/// views). Exactly Ctrl of Ctrl, Alt and Super must be held; Shift is read as a flag.
std::optional<Effect> decide(const QString& key, Qt::KeyboardModifiers modifiers, bool editingText);

} // namespace EditorKeys
