/*
 * Turns one key press into at most one panel command, in two stages. The modifier flags are first
 * cut down to the ones that count, then a fixed table is searched for the key with exactly those
 * modifiers. A key the table knows stops there even when its modifiers fit no row; any other key
 * is judged by its characters, and only with Command alone held. No state is kept, so the result
 * depends on the arguments alone.
 */
#include "ClipboardKit/ClipboardPanelKeys.h"

#include "Platform/Input/KeyTable.h"

namespace ClipboardPanelKeys {

namespace {

namespace PanelKey = Input::KeyCode;
namespace Mask = Input::ModifierMask;

struct Row {
    int keyCode;
    quint32 modifiers;
    ClipboardPanelCommand::Case command;
};

// Top down; the first row whose key and exact modifiers fit wins.
constexpr Row rows[] = {
    { PanelKey::up, 0, ClipboardPanelCommand::moveUp },
    { PanelKey::up, Mask::command, ClipboardPanelCommand::moveToFirst },
    { PanelKey::down, 0, ClipboardPanelCommand::moveDown },
    { PanelKey::down, Mask::command, ClipboardPanelCommand::moveToLast },
    { PanelKey::returnKey, 0, ClipboardPanelCommand::paste },
    { PanelKey::keypadEnter, 0, ClipboardPanelCommand::paste },
    { PanelKey::returnKey, Mask::option, ClipboardPanelCommand::copy },
    { PanelKey::keypadEnter, Mask::option, ClipboardPanelCommand::copy },
    { PanelKey::returnKey, Mask::option | Mask::shift, ClipboardPanelCommand::pastePlainText },
    { PanelKey::keypadEnter, Mask::option | Mask::shift, ClipboardPanelCommand::pastePlainText },
    { PanelKey::deleteBackward, Mask::option, ClipboardPanelCommand::deleteEntry },
    { PanelKey::space, 0, ClipboardPanelCommand::preview },
    { PanelKey::tab, 0, ClipboardPanelCommand::nextFilter },
    { PanelKey::tab, Mask::shift, ClipboardPanelCommand::previousFilter },
    { PanelKey::escape, 0, ClipboardPanelCommand::close },
};

// Holds each key code used in `rows` once and must be kept in step with it: a key missing here
// would go on to the character test whenever its modifiers fit no row.
constexpr int tableKeys[]
    = { PanelKey::up, PanelKey::down, PanelKey::returnKey, PanelKey::keypadEnter, PanelKey::deleteBackward, PanelKey::space, PanelKey::tab, PanelKey::escape };

} // namespace

std::optional<ClipboardPanelCommand> command(
    quint16 keyCode, quint32 modifierFlags, const std::optional<QString>& characters, bool queryIsEmpty)
{
    // Rows compare modifiers for equality, so a flag bit outside the mask would make every row
    // fail.
    const quint32 modifiers = modifierFlags & Mask::all;
    for (const Row& row : rows) {
        if (row.keyCode != keyCode || row.modifiers != modifiers)
            continue;
        // With a query, Space is a character of the search.
        if (row.command == ClipboardPanelCommand::preview && !queryIsEmpty)
            return std::nullopt;
        return ClipboardPanelCommand { row.command, 0 };
    }
    // Shift with Up, for example, fits no row and ends here, whatever characters came with it.
    for (const int key : tableKeys)
        if (key == keyCode)
            return std::nullopt;
    // Command must be the only modifier: Command and Shift with "1" give nothing, while Command
    // with "1" gives position 0 and with "9" position 8.
    if (modifiers != Mask::command || !characters)
        return std::nullopt;
    const QString lowered = characters->toLower();
    // Unlike Space, this preview key works with a query too, since `queryIsEmpty` is not consulted
    // here.
    if (lowered == QStringLiteral("y"))
        return ClipboardPanelCommand { ClipboardPanelCommand::preview, 0 };
    // One decimal digit 1 to 9: "+1", " 1" or "01" are not what a key types.
    if (lowered.size() == 1 && lowered.at(0) >= u'1' && lowered.at(0) <= u'9')
        return ClipboardPanelCommand::makePasteNumber(lowered.at(0).unicode() - u'1');
    return std::nullopt;
}

} // namespace ClipboardPanelKeys
