#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

/// What a key press in the history panel asks for.
struct ClipboardPanelCommand {
    enum Case {
        /// Choose the result at `number` (0-based) and paste it.
        pasteNumber,
        moveUp,
        moveDown,
        moveToFirst,
        moveToLast,
        paste,
        copy,
        pastePlainText,
        /// Remove the selected entry.
        deleteEntry,
        preview,
        nextFilter,
        previousFilter,
        close,
    };

    Case kind = moveUp;
    /// The position of `pasteNumber`; 0 for every other case.
    int number = 0;

    static ClipboardPanelCommand makePasteNumber(int position) { return { pasteNumber, position }; }
    friend bool operator==(const ClipboardPanelCommand&, const ClipboardPanelCommand&) = default;
};

/// The one mapping from a panel key press to a command; a key that gives none goes on to the search field.
namespace ClipboardPanelKeys {

/// `keyCode` and `modifierFlags` are the logic's key codes and modifier masks (Input::KeyCode,
/// Input::ModifierMask): Input::keyPress turns a Qt key event into them. Only Shift, Control, Option and Command
/// count; `characters` are the key's characters ignoring modifiers.
std::optional<ClipboardPanelCommand> command(quint16 keyCode, quint32 modifierFlags,
    const std::optional<QString>& characters, bool queryIsEmpty);

} // namespace ClipboardPanelKeys
